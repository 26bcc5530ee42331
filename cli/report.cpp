#include "cli/report.hpp"

#include <nlohmann/json.hpp>

#include "presets/presets.hpp"

namespace tonecap::cli {

using nlohmann::ordered_json;

namespace {

ordered_json opJson(const op_t& o) {
  return {{"dt", o.dt},   {"dt_signed", o.dt_signed}, {"mul", o.mul}, {"tl", o.tl},   {"rs", o.rs},
          {"ar", o.ar},   {"am", o.am},               {"d1r", o.d1r}, {"d2r", o.d2r}, {"d1l", o.d1l},
          {"rr", o.rr},   {"ssg_eg", o.ssg_eg}};
}

ordered_json insJson(const ins_t& p, size_t index) {
  ordered_json ops = ordered_json::array();
  for (const auto& o : p.op) ops.push_back(opJson(o));
  return {{"index", index}, {"file_id", p.file_id}, {"group", p.group}, {"alg", p.alg}, {"fb", p.fb},
          {"fms", p.fms},   {"ams", p.ams},         {"op", ops}};
}

}  // namespace

std::string jsonReport(const Processor& processor, const RunReport& run, const DumpSummary* dump,
                       const Settings& settings, bool dryRun) {
  ordered_json j;
  j["tool"] = "tonecap-cli";
  j["version"] = TONECAP_VERSION;
  ordered_json formats = ordered_json::array();
  static const char* names[] = {"vgi", "tfi", "tyi", "eif", "dmp", "y12", "gyb"};
  for (unsigned f = 0; f < FormatCount; ++f)
    if (settings.formatFlags[f]) formats.push_back(names[f]);
  j["formats"] = formats;
  j["extended_comparison"] = settings.extendedComparison;
  j["dry_run"] = dryRun;
  j["files"] = processor.files;
  j["run"] = {{"unsupported_items", run.unsupportedItems},
              {"missing_items", run.missingItems},
              {"empty_folders", run.emptyFolders},
              {"rejected_files", run.rejectedFiles}};
  // Operators in register slot order: op[0..3] are chip operators 1, 3, 2, 4.
  ordered_json instruments = ordered_json::array();
  const auto& list = processor.ym2612.instruments();
  for (size_t i = 0; i < list.size(); ++i) instruments.push_back(insJson(list[i], i));
  j["instruments"] = instruments;
  ordered_json masters = ordered_json::array();
  if (dump) {
    for (const DumpedMaster& m : dump->masters)
      masters.push_back({{"group", m.group},
                         {"index", m.index},
                         {"source", m.source},
                         {"base_path", m.basePath},
                         {"loudness", m.loudness},
                         {"written", m.written}});
  }
  j["masters"] = masters;
  if (dump) {
    j["summary"] = {{"groups", dump->groups},
                    {"masters_written", dump->mastersWritten},
                    {"write_failures", dump->writeFailures},
                    {"masters_skipped", dump->mastersSkipped},
                    {"bank", dump->bankName.empty() ? ordered_json(nullptr) : ordered_json(dump->bankName + ".gyb")}};
  } else {
    j["summary"] = nullptr;
  }
  // File names need not be valid UTF-8; replace what is not.
  return j.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace tonecap::cli
