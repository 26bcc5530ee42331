#include "batch/dump.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "batch/paths.hpp"
#include "fm/family.hpp"
#include "presets/bank_file.hpp"
#include "presets/format.hpp"
#include "presets/name_field.hpp"
#include "presets/presets.hpp"
#include "util/console.hpp"
#include "util/fileio.hpp"

namespace tonecap {
namespace {

// Each file of `result` that could not be written, with its reason.
void recordFailures(DumpSummary& summary, const std::string& basePath, const PresetWriteResult& result) {
  for (size_t i = 0; i < result.failed.size(); ++i)
    summary.failures.push_back({basePath + std::string(formatExtension(result.failed[i])), result.failed[i],
                                std::strerror(i < result.failedErrors.size() ? result.failedErrors[i] : EIO)});
}

// Before the first write into a folder, the temporary files that killed
// dumps left there are removed.
class StaleTempSweep {
public:
  void before(std::string_view filePath) {
    std::filesystem::path folder = fsPath(filePath).parent_path();
    if (folder.empty()) folder = ".";
    if (swept_.insert(folder).second) removeStaleTempFiles(folder.string());
  }

private:
  std::set<std::filesystem::path> swept_;
};

// Where a master's files go: beside its source, or by its instrument name
// under the output folder or, for a member of a pack, in the pack's folder.
std::string placeBase(std::string basePath, const DumpOptions& options, std::string_view pack) {
  if (options.outDir) return joinPath(*options.outDir, baseName(basePath));
  if (!pack.empty()) return joinPath(packStem(pack), baseName(basePath));
  return basePath;
}

FormatOptions formatOptions(const Settings& settings) { return {settings.dmpVersion}; }

// Some single-instrument format is enabled that takes masters of `family`.
bool anySingleFormat(const Settings& settings, Family family) {
  for (const FormatSpec& desc : formats())
    if (desc.single() && settings.formatFlags[desc.id] && takesFamily(desc, family, formatOptions(settings)))
      return true;
  return false;
}

// "SKIP: <file> (TFI has no DT2)" for every format left out.
void printSkipped(const std::string& basePath, const FmPatch& master, const PresetWriteResult& result,
                  const FormatOptions& formatOpts, DumpSummary& summary) {
  for (Format f : result.skipped) {
    const FormatSpec& desc = formatSpec(f);
    print("SKIP: " + basePath + std::string(desc.extension) + " (" + std::string(desc.label) + " has no " +
          fieldNames(droppedFields(desc, master, formatOpts)) + ")\n");
    ++summary.skippedFiles;
  }
}

// The masters of one bank, with their names, in bank order.
struct BankEntry {
  const CapturedPatch* patch;
  std::string name;
  size_t master;  // index in summary.masters
};

// A bank of a per-song or per-game dump: where it is saved (without the
// extension) and which masters it holds, by index in summary.masters.
struct BankPlan {
  std::string name;
  std::vector<size_t> masters;
};

// The name of an instrument in a bank: "<track> <group>" cut to `nameBytes`
// (0: no limit) on a UTF-8 boundary, the group number whole when it fits;
// `fallback` (cut the same way) without a track title.
std::string bankInstrumentName(std::string_view track, std::string_view fallback, int32_t group, size_t nameBytes) {
  if (track.empty()) return std::string(nameBytes ? utf8Prefix(fallback, nameBytes) : fallback);
  std::string number(1, ' ');
  number += std::to_string(group);
  if (nameBytes && number.size() >= nameBytes) return std::string(utf8Prefix(track, nameBytes));
  const size_t room = nameBytes ? nameBytes - number.size() : track.size();
  return std::string(utf8Prefix(track, room)) + number;
}

// The folder the files of a source go into when no output folder is given:
// the source's own, or a pack member's pack folder; empty for the working
// directory.
std::string sourceFolder(std::string_view source, std::string_view pack) {
  if (!pack.empty()) return std::string(packStem(pack));
  const std::string_view name = baseName(source);
  std::string_view folder = source.substr(0, source.size() - name.size());
  while (!folder.empty() && isSeparator(folder.back())) folder.remove_suffix(1);
  return std::string(folder);
}

// The masters handled so far, told to the progress callback before each one.
struct Steps {
  const DumpOptions& options;
  size_t handled = 0, total = 0;
  // Whether to go on with the next master.
  bool next(DumpSummary& summary) {
    if (!summary.cancelled && options.progress && !options.progress(handled, total)) summary.cancelled = true;
    ++handled;
    return !summary.cancelled;
  }
};

// One dump: the masters of every chosen family written, then the banks.
class Dump {
public:
  Dump(const InstrumentList& instruments, const std::vector<std::string>& files, const Settings& settings,
       const DumpOptions& options, DumpSummary& summary)
      : list_(instruments.items()), files_(files), settings_(settings), options_(options), summary_(summary),
        formatOpts_(formatOptions(settings)), steps_{options} {}

  void run() {
    for (Family family : kFamilies) {
      if (!settings_.chips.anyOf(family)) continue;
      MasterSelection sel = selectMasters(list_, family, settings_.extendedComparison);
      for (uint32_t g = 0; g < sel.groups(); ++g)
        if (sel.master[g] < 0) print(noMasterNotice(family, g));
      summary_.groups[static_cast<unsigned>(family)] = sel.groups();
      // The OPN count is the dump's first line whatever the run held; the
      // other families are counted when the run met their patches (every
      // chip is chosen by default, and most logs play one family).
      if (family == Family::OPN || sel.groups())
        print("OK: " + std::to_string(sel.groups()) + " " + std::string(familyName(family)) +
              " instrument(s) were found\n");
      steps_.total += static_cast<size_t>(
          std::count_if(sel.master.begin(), sel.master.end(), [](int64_t m) { return m >= 0; }));
      summary_.selections.push_back(std::move(sel));
    }
    summary_.masters.reserve(steps_.total);
    for (const MasterSelection& sel : summary_.selections) {
      for (const auto& [group, index] : sel.masters())
        if (!master(sel.family, group, index)) break;
      if (summary_.cancelled) break;
    }
    if (summary_.cancelled) {
      print("ERR: Dump cancelled after " + std::to_string(steps_.handled - 1) + " of " + std::to_string(steps_.total) +
            " master(s); no bank written\n");
      return;
    }
    if (summary_.mastersExcluded)
      print("OK: " + std::to_string(summary_.mastersExcluded) + " unchecked instrument(s) left out\n");
    saveBanks();
    if (!options_.dryRun)
      for (const InstrumentFile& f : options_.instrumentFiles) convert(f);
    for (DumpedMaster& m : summary_.masters) {
      m.written = !m.formatsWritten.empty();
      if (m.written) ++summary_.mastersWritten[static_cast<unsigned>(m.family)];
    }
  }

private:
  // The master of `group` at list index `index`; false when the dump was
  // cancelled before it.
  bool master(Family family, uint32_t group, uint32_t index) {
    if (!steps_.next(summary_)) return false;
    if (options_.excluded.count(index)) {
      ++summary_.mastersExcluded;
      return true;
    }
    const CapturedPatch& master = list_[index];
    if (master.fileId >= files_.size()) {
      print("File ID " + std::to_string(master.fileId) + " is out of bounds (" + std::to_string(files_.size()) +
            "), skipping...\n");
      ++summary_.mastersSkipped;
      return true;
    }
    const FamilyTraits& traits = tonecap::traits(family);
    const std::string& source = files_[master.fileId];
    const std::string_view pack = packOf(source, sourceOf(master.fileId));
    const std::string basePath =
        placeBase(masterBasePath(source, traits.tag, static_cast<int32_t>(group)), options_, pack);
    if (!pack.empty() && !options_.outDir && !options_.dryRun) makeFolder(packStem(pack));

    DumpedMaster record{index, static_cast<int32_t>(group), family, master.chip, source, basePath,
                        traits.loudness(master), false, {}, {}};
    if (!options_.dryRun) {
      const std::string instrumentName(baseName(basePath));
      // The banks are filled only when they are to be written.
      for (const FormatSpec& desc : formats())
        if (desc.bank() && settings_.formatFlags[desc.id] && carries(desc, master.patch, formatOpts_))
          banks_[desc.id].push_back({&master, instrumentName, summary_.masters.size()});
      if (settings_.bankPer != BankPer::Run) planBank(master, pack, static_cast<int32_t>(group));
      if (traits.logsBankEntries) print("OK: Added '" + basePath + "' to bank\n");
      if (anySingleFormat(settings_, family)) writeSingles(master, basePath, instrumentName, traits, record);
    }
    summary_.masters.push_back(std::move(record));
    return true;
  }

  const SourceInfo& sourceOf(uint32_t fileId) const {
    static const SourceInfo kOwnFile;
    return fileId < options_.sources.size() ? options_.sources[fileId] : kOwnFile;
  }

  // The GD3 titles of a source: from the run, or read from the file when the
  // run did not keep them.
  const Gd3Titles& titlesOf(uint32_t fileId) {
    auto [it, fresh] = titles_.try_emplace(fileId);
    if (fresh) {
      if (fileId < options_.sources.size())
        it->second = options_.sources[fileId].titles;
      else
        it->second = readGd3File(files_[fileId]);
    }
    return it->second;
  }

  // Puts the master just recorded into the bank of its song or game, made
  // when it is the first one, and names it there.
  void planBank(const CapturedPatch& master, std::string_view pack, int32_t group) {
    const std::string& source = files_[master.fileId];
    const Gd3Titles& titles = titlesOf(master.fileId);
    const std::string folder = sourceFolder(source, pack);
    std::string key, name;
    if (settings_.bankPer == BankPer::Song) {
      key = std::to_string(master.fileId);
      // A title that leaves nothing for a file name ("..", spaces) counts as
      // none.
      const std::string game = safeFileName(titles.game), track = safeFileName(titles.track);
      if (!game.empty() && !track.empty())
        name = safeFileName(game + " - " + track);
      else
        name = !track.empty() ? track : game;
      if (name.empty()) name = safeFileName(withoutExtension(baseName(source)));
    } else {
      // Files without a game title go by their folder; the two kinds of key
      // never meet.
      key = titles.game.empty() ? "folder:" + folder : "game:" + titles.game;
      name = safeFileName(titles.game);
      if (!folder.empty()) {
        name = name.empty() ? safeFileName(baseName(folder)) : name;
      } else if (name.empty()) {
        std::error_code ec;
        const std::u8string cwd = std::filesystem::current_path(ec).filename().u8string();
        name = safeFileName(std::string_view(reinterpret_cast<const char*>(cwd.data()), cwd.size()));
      }
    }
    if (name.empty()) name = "bank";
    auto [it, fresh] = bankOf_.try_emplace(key, bankPlans_.size());
    if (fresh) {
      const std::string place = options_.outDir ? *options_.outDir : folder;
      bankPlans_.push_back({place.empty() ? name : joinPath(place, name), {}});
    }
    bankPlans_[it->second].masters.push_back(summary_.masters.size());
    bankTracks_[summary_.masters.size()] = {titles.track, group};
  }

  // A folder the dump writes into that need not exist yet (a pack's);
  // failing to make it shows as failed writes.
  void makeFolder(std::string_view folder) {
    if (!made_.insert(std::string(folder)).second) return;
    std::error_code ec;
    std::filesystem::create_directories(fsPath(folder), ec);
  }

  void writeSingles(const CapturedPatch& master, const std::string& basePath, const std::string& name,
                    const FamilyTraits& traits, DumpedMaster& record) {
    sweep_.before(basePath);
    const PresetWriteResult result = writePresetFiles(master, basePath, settings_.formatFlags, formatOpts_, name);
    if (!traits.logsBankEntries)
      for (Format f : result.saved) print("OK: Saved '" + basePath + std::string(formatExtension(f)) + "'\n");
    printSkipped(basePath, master.patch, result, formatOpts_, summary_);
    record.formatsWritten = result.saved;
    record.formatsFailed = result.failed;
    if (traits.logsBankEntries && result.written == 0 && !result.failed.empty()) {
      print("ERR: Can't save file '" + basePath + "'\n");
    } else {
      // Some formats written, some not: name each file that failed, so a
      // partial failure is not taken for success.
      for (Format f : result.failed)
        print("ERR: Can't save file '" + basePath + std::string(formatExtension(f)) + "'\n");
    }
    summary_.writeFailures += static_cast<uint32_t>(result.failed.size());
    recordFailures(summary_, basePath, result);
  }

  // Every bank with masters in it, as new files: one per format named by
  // the time, or one per format and song or game.
  void saveBanks() {
    if (settings_.bankPer == BankPer::Run) {
      const std::time_t now = options_.bankTime ? *options_.bankTime : std::time(nullptr);
      std::string bankName = "bank-" + std::to_string(static_cast<long long>(now));
      if (options_.outDir) bankName = joinPath(*options_.outDir, bankName);
      for (const FormatSpec& desc : formats())
        if (desc.bank()) saveBank(desc, banks_[desc.id], bankName);
      return;
    }
    for (const BankPlan& plan : bankPlans_) {
      const std::set<size_t> members(plan.masters.begin(), plan.masters.end());
      for (const FormatSpec& desc : formats()) {
        if (!desc.bank()) continue;
        std::vector<BankEntry> entries;
        for (const BankEntry& e : banks_[desc.id]) {
          if (!members.count(e.master)) continue;
          const auto& [track, group] = bankTracks_.at(e.master);
          entries.push_back({e.patch, bankInstrumentName(track, e.name, group, desc.nameBytes), e.master});
        }
        saveBank(desc, entries, plan.name);
      }
    }
  }

  // One bank of `desc` holding `entries`, as a new file named `bankName`
  // (split past the format's limit).
  void saveBank(const FormatSpec& desc, const std::vector<BankEntry>& entries, const std::string& bankName) {
    if (entries.empty()) return;
    std::vector<NamedPatch> named;
    for (const BankEntry& e : entries) named.push_back({e.patch, e.name});
    sweep_.before(bankName);
    const BankSaveResult saved = saveBankNew(desc, named, bankName);
    const std::string ext(desc.extension);
    if (saved.name != bankName && !saved.fileSaved.empty() && saved.fileSaved[0])
      print("OK: Bank file '" + bankName + ext + "' exists, saved as '" + saved.paths[0] + "'\n");
    if (saved.ok() && summary_.banks[desc.id].empty()) summary_.banks[desc.id] = saved.paths[0];
    for (size_t i = 0; i < saved.fileSaved.size(); ++i) {
      if (!saved.fileSaved[i]) continue;
      std::vector<uint32_t> held;
      for (size_t k = i * saved.perFile; k < entries.size() && k < (i + 1) * saved.perFile; ++k)
        held.push_back(summary_.masters[entries[k].master].index);
      if (settings_.bankPer != BankPer::Run)
        print("OK: Saved bank '" + saved.paths[i] + "' (" + std::to_string(held.size()) + " instrument(s))\n");
      summary_.bankFiles.push_back({desc.id, saved.paths[i], std::move(held)});
    }
    if (!saved.ok() && !desc.bankTitle.empty()) {
      print("ERR: Can't save " + std::string(desc.bankTitle) + " file '" + saved.name + "' of size " +
            std::to_string(entries.size()) + "\n");
    } else if (!saved.ok()) {
      for (size_t i = 0; i < saved.fileSaved.size(); ++i)
        if (!saved.fileSaved[i]) print("ERR: Can't save file '" + saved.paths[i] + "'\n");
    }
    summary_.writeFailures +=
        static_cast<uint32_t>(std::count(saved.fileSaved.begin(), saved.fileSaved.end(), false));
    for (size_t i = 0; i < saved.fileSaved.size(); ++i)
      if (!saved.fileSaved[i])
        summary_.failures.push_back({saved.paths[i], desc.id, std::strerror(saved.error ? saved.error : EIO)});
    for (size_t k = 0; k < entries.size(); ++k) {
      const size_t part = k / saved.perFile;
      const bool ok = part < saved.fileSaved.size() && saved.fileSaved[part];
      DumpedMaster& m = summary_.masters[entries[k].master];
      (ok ? m.formatsWritten : m.formatsFailed).push_back(desc.id);
    }
  }

  // One instrument file or bank converted into every enabled file format
  // that takes its entries.
  void convert(const InstrumentFile& file) {
    if (file.fileId >= files_.size() || file.entries.empty()) return;
    const std::string& source = files_[file.fileId];
    const std::string_view pack = packOf(source, sourceOf(file.fileId));
    std::string folder = options_.outDir ? *options_.outDir : sourceFolder(source, pack);
    if (!pack.empty() && !options_.outDir) makeFolder(folder);
    std::string stem = safeFileName(withoutExtension(baseName(source)));
    if (stem.empty()) stem = "bank";
    const std::string base = folder.empty() ? stem : joinPath(folder, stem);
    for (const FormatSpec& desc : formats()) {
      if (desc.kind == FormatKind::Text || !settings_.formatFlags[desc.id]) continue;
      std::vector<CapturedPatch> taken;
      std::vector<const InputEntry*> from;
      taken.reserve(file.entries.size());
      size_t otherFamily = 0;
      for (const InputEntry& e : file.entries) {
        std::string note;
        std::optional<CapturedPatch> c = convertedFor(desc, e.record, note);
        const std::string which = "'" + source + "' entry " + std::to_string(e.entry) +
                                  (e.name.empty() ? "" : " (" + e.name + ")") + " in " + std::string(desc.label);
        if (!c && note.empty()) {
          ++otherFamily;
          continue;
        }
        if (!c) {
          print("SKIP: " + which + ": " + note + "\n");
          ++summary_.skippedFiles;
          continue;
        }
        if (!note.empty()) print("NOTE: " + which + ": " + note + "\n");
        taken.push_back(*c);
        from.push_back(&e);
      }
      if (otherFamily && !taken.empty())
        print("SKIP: '" + source + "' in " + std::string(desc.label) + ": " + std::to_string(otherFamily) +
              " entr" + (otherFamily == 1 ? "y" : "ies") + " of a family it does not take\n");
      if (taken.empty()) continue;
      sweep_.before(base);
      if (desc.bank()) {
        std::vector<NamedPatch> named;
        for (size_t i = 0; i < taken.size(); ++i) named.push_back({&taken[i], from[i]->name});
        const BankSaveResult saved = saveBankNew(desc, named, base);
        for (size_t i = 0; i < saved.fileSaved.size(); ++i) {
          std::vector<uint32_t> held;
          for (size_t k = i * saved.perFile; k < taken.size() && k < (i + 1) * saved.perFile; ++k)
            held.push_back(from[k]->entry);
          if (saved.fileSaved[i]) {
            print("OK: Saved bank '" + saved.paths[i] + "' (" + std::to_string(held.size()) + " instrument(s))\n");
            summary_.converted.push_back({source, desc.id, saved.paths[i], std::move(held)});
          } else {
            print("ERR: Can't save file '" + saved.paths[i] + "'\n");
            ++summary_.writeFailures;
            summary_.failures.push_back({saved.paths[i], desc.id, std::strerror(saved.error ? saved.error : EIO)});
          }
        }
        continue;
      }
      for (size_t i = 0; i < taken.size(); ++i) {
        const InputEntry& e = *from[i];
        std::string name = stem + "_" + std::to_string(e.entry);
        if (const std::string clean = safeFileName(e.name, 64); !clean.empty()) name += "_" + clean;
        const std::string path = (folder.empty() ? name : joinPath(folder, name)) + std::string(desc.extension);
        const std::string entryBase = path.substr(0, path.size() - desc.extension.size());
        if (writePresetFile(desc.id, taken[i], entryBase, e.name, formatOpts_)) {
          print("OK: Saved '" + path + "'\n");
          summary_.converted.push_back({source, desc.id, path, {e.entry}});
        } else {
          const int error = errno;
          print("ERR: Can't save file '" + path + "'\n");
          ++summary_.writeFailures;
          summary_.failures.push_back({path, desc.id, std::strerror(error ? error : EIO)});
        }
      }
    }
  }

  // An entry as `desc` takes it: an OPM patch for an OPN-only format as its
  // OPN patch (DT2 dropped, and said), a four-operator OPL patch for a
  // two-operator format as its first channel's pair (said), an OPLL patch
  // for an OPL format as the writer's nearest OPL2 patch (said). None, with
  // `note` empty, when the format takes no patch of the family; none, with
  // the reason in `note`, when it would drop a field.
  std::optional<CapturedPatch> convertedFor(const FormatSpec& desc, CapturedPatch c, std::string& note) const {
    FmPatch& p = c.patch;
    const bool takesOpn = takesFamily(desc, Family::OPN, formatOpts_);
    if (p.family == Family::OPM && !takesFamily(desc, Family::OPM, formatOpts_) && takesOpn) {
      const bool dt2 = (usedFields(p) & kDt2) != 0;
      p.family = Family::OPN;
      for (FmOperator& o : p.op) o.dt2 = 0;
      c.chip = defaultChip(p);
      note = dt2 ? "OPM patch as OPN, its DT2 dropped" : "OPM patch as OPN";
    }
    if (!takesFamily(desc, p.family, formatOpts_)) {
      note.clear();
      return std::nullopt;
    }
    if (p.family == Family::OPL && p.ops == 4 && !(storedFields(desc, formatOpts_) & kFourOp)) {
      p.ops = 2;
      p.alg = p.alg >> 1 & 1;
      p.op[2] = p.op[3] = FmOperator{};
      note = "four operators: the first channel's two kept";
    }
    if (!carries(desc, p, formatOpts_)) {
      note = std::string(desc.label) + " has no " + fieldNames(droppedFields(desc, p, formatOpts_));
      return std::nullopt;
    }
    if (p.family == Family::OPLL && (desc.families & familyBit(Family::OPL)))
      note = "OPLL patch as its nearest OPL2 patch";
    return c;
  }

  const std::vector<CapturedPatch>& list_;
  const std::vector<std::string>& files_;
  const Settings& settings_;
  const DumpOptions& options_;
  DumpSummary& summary_;
  const FormatOptions formatOpts_;
  Steps steps_;
  StaleTempSweep sweep_;
  std::set<std::string> made_;  // folders made
  std::array<std::vector<BankEntry>, FormatCount> banks_;
  // Per-song or per-game banks: in order of their first master; the bank of
  // each key; each planned master's track title and group, by its index in
  // summary.masters.
  std::vector<BankPlan> bankPlans_;
  std::map<std::string, size_t> bankOf_;
  std::map<size_t, std::pair<std::string, int32_t>> bankTracks_;
  std::map<uint32_t, Gd3Titles> titles_;
};

}  // namespace

std::string writeFailureText(const WriteFailure& failure) {
  return failure.path + ": " + std::string(formatSpec(failure.format).label) + " file not written: " + failure.reason;
}

DumpSummary dump(const InstrumentList& instruments, const std::vector<std::string>& files, const Settings& settings,
                 const DumpOptions& options) {
  DumpSummary summary;
  // Everything the dump prints, the selection's notices included, is also
  // kept in the summary for front ends that show it.
  PrintSinkGuard tee([&summary, previous = currentPrintSink()](std::string_view m) {
    summary.log += m;
    previous(m);
  });
  Dump(instruments, files, settings, options, summary).run();
  return summary;
}

}  // namespace tonecap
