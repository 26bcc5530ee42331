#include "cli/report.hpp"

#include <nlohmann/json.hpp>

#include "fm/family.hpp"
#include "masters/masters.hpp"
#include "presets/format.hpp"
#include "presets/presets.hpp"

namespace tonecap::cli {

using nlohmann::ordered_json;

namespace {

std::string formatName(Format f) { return std::string(formatSpec(f).key); }

ordered_json formatList(const std::vector<Format>& list) {
  ordered_json names = ordered_json::array();
  for (Format f : list) names.push_back(formatName(f));
  return names;
}

// The family's fields of a capture, by the names the family table gives them.
void putFields(ordered_json& j, std::span<const PatchField> fields, const CapturedPatch& c) {
  for (const PatchField& f : fields) {
    ordered_json& into = f.group.empty() ? j : j[std::string(f.group)];
    if (f.text)
      into[std::string(f.name)] = f.text(c);
    else
      into[std::string(f.name)] = f.number(c);
  }
}

// Where a capture was first met, and how it was played over the run.
void putHistory(ordered_json& j, const CapturedPatch& c) {
  j["channel"] = c.channel;
  j["first_key_on_samples"] = c.firstKeyOn;
  j["key_ons"] = c.keyOns;
  j["note_low"] = c.noteLow;
  j["note_high"] = c.noteHigh;
}

ordered_json insJson(const CapturedPatch& c, size_t index, int32_t group) {
  const FamilyTraits& t = traits(c.patch.family);
  ordered_json j = {{"index", index}, {"file_id", c.fileId}, {"group", group}};
  putFields(j, t.headFields, c);
  // Operators in the chip's slot order (OPN: op[0..3] are chip operators 1, 3, 2, 4).
  ordered_json ops = ordered_json::array();
  for (unsigned s = 0; s < c.patch.ops && s < c.patch.op.size(); ++s) {
    ordered_json o;
    for (const OperatorField& f : t.operatorFields) o[std::string(f.name)] = f.number(c.patch.op[s]);
    ops.push_back(std::move(o));
  }
  j["op"] = ops;
  j["family"] = t.name;
  j["chip"] = chipName(c.chip.type);
  j["chip_index"] = c.chip.index;
  putFields(j, t.tailFields, c);
  putHistory(j, c);
  return j;
}

// The report's name of a bank's file: "bank" for the GYB bank, as it was
// named when it was the only one, "<key>_bank" for the others.
std::string bankKey(const FormatSpec& desc) { return desc.id == GYB ? "bank" : std::string(desc.key) + "_bank"; }

}  // namespace

std::string jsonReport(const RunState& state, const RunReport& run, const DumpSummary* dump, const Settings& settings,
                       bool dryRun) {
  ordered_json j;
  j["tool"] = "tonecap-cli";
  j["version"] = TONECAP_VERSION;
  ordered_json formats = ordered_json::array();
  for (const FormatSpec& desc : tonecap::formats()) {
    // A format matters only when a chip of a family it takes is chosen.
    bool taken = false;
    for (Family f : kFamilies) taken = taken || (familyBit(f) & desc.families && settings.chips.anyOf(f));
    if (settings.formatFlags[desc.id] && taken) formats.push_back(desc.key);
  }
  j["formats"] = formats;
  j["dmp_version"] = settings.dmpVersion;
  j["extended_comparison"] = settings.extendedComparison;
  // Told only when banks are split: the report of a run-wide bank stays as
  // it was.
  if (settings.bankPer != BankPer::Run) j["bank_per"] = bankPerChoice(settings.bankPer).key;
  ordered_json chips = ordered_json::array();
  for (ChipType c : kChoices)
    if (settings.chips.chosen(c)) chips.push_back(traits(c).choice);
  j["chips"] = chips;
  j["dual"] = settings.chips.dual;
  j["dry_run"] = dryRun;
  j["files"] = state.files;
  ordered_json problems = ordered_json::array();
  for (const FileProblem& p : run.problems) problems.push_back({{"path", p.path}, {"reason", p.reason}});
  j["run"] = {{"unsupported_items", run.unsupportedItems},
              {"missing_items", run.missingItems},
              {"empty_folders", run.emptyFolders},
              {"rejected_files", run.rejectedFiles},
              {"unusable_files", run.unusableFiles},
              {"problems", problems}};
  const auto& list = state.instruments.items();
  const std::vector<int32_t> groups = masterGroups(list.size(), dump ? dump->selections : std::vector<MasterSelection>{});
  ordered_json instruments = ordered_json::array();
  for (size_t i = 0; i < list.size(); ++i) instruments.push_back(insJson(list[i], i, groups[i]));
  j["instruments"] = instruments;
  // The entries of the instrument files and banks, as the files hold them.
  ordered_json inputs = ordered_json::array();
  for (const InstrumentFile& f : state.instrumentFiles) {
    for (const InputEntry& e : f.entries) {
      ordered_json in = {{"file", f.fileId < state.files.size() ? state.files[f.fileId] : std::string()},
                         {"file_id", f.fileId},
                         {"format", f.format},
                         {"entry", e.entry},
                         {"name", e.name},
                         {"family", familyName(e.record.patch.family)},
                         {"chip", chipName(e.record.chip.type)}};
      if (e.drum) in["drum_note"] = e.fixedNote;
      if (e.noteOffset) in["note_offset"] = e.noteOffset;
      inputs.push_back(std::move(in));
    }
  }
  j["inputs"] = inputs;
  ordered_json masters = ordered_json::array();
  if (dump) {
    for (const DumpedMaster& m : dump->masters) {
      ordered_json e = {{"group", m.group},
                        {"index", m.index},
                        {"source", m.source},
                        {"base_path", m.basePath},
                        {"loudness", m.loudness},
                        {"written", m.written},
                        {"family", familyName(m.family)},
                        {"chip", chipName(m.chip.type)},
                        {"chip_index", m.chip.index},
                        {"formats_written", formatList(m.formatsWritten)},
                        {"formats_failed", formatList(m.formatsFailed)}};
      if (m.index < list.size()) putHistory(e, list[m.index]);
      masters.push_back(std::move(e));
    }
  }
  j["masters"] = masters;
  if (dump) {
    ordered_json summary;
    for (Family f : kFamilies) {
      summary[familyKey(f, "groups")] = dump->groups[static_cast<unsigned>(f)];
      summary[familyKey(f, "masters_written")] = dump->mastersWritten[static_cast<unsigned>(f)];
    }
    summary["write_failures"] = dump->writeFailures;
    summary["masters_skipped"] = dump->mastersSkipped;
    for (const FormatSpec& desc : tonecap::formats())
      if (desc.bank())
        summary[bankKey(desc)] =
            dump->banks[desc.id].empty() ? ordered_json(nullptr) : ordered_json(dump->banks[desc.id]);
    if (settings.bankPer != BankPer::Run) {
      ordered_json files = ordered_json::array();
      for (const DumpSummary::BankFile& b : dump->bankFiles)
        files.push_back({{"format", formatSpec(b.format).key}, {"path", b.path}, {"instruments", b.instruments}});
      summary["bank_files"] = files;
    }
    summary["skipped_files"] = dump->skippedFiles;
    ordered_json converted = ordered_json::array();
    for (const DumpSummary::Converted& c : dump->converted)
      converted.push_back(
          {{"source", c.source}, {"format", formatSpec(c.format).key}, {"path", c.path}, {"entries", c.entries}});
    summary["converted"] = converted;
    j["summary"] = summary;
  } else {
    j["summary"] = nullptr;
  }
  // File names need not be valid UTF-8; replace what is not.
  return j.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace tonecap::cli
