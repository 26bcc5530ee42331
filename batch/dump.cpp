#include "batch/dump.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "batch/paths.hpp"
#include "fm/family.hpp"
#include "presets/bank_file.hpp"
#include "presets/format.hpp"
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

// Where a master's files go: beside its source, or under the output folder
// by its instrument name.
std::string placeBase(std::string basePath, const DumpOptions& options) {
  if (options.outDir) return joinPath(*options.outDir, baseName(basePath));
  return basePath;
}

FormatOptions formatOptions(const Settings& settings) { return {settings.dmpVersion}; }

// Some single-instrument format is enabled that takes masters of `family`.
bool anySingleFormat(const Settings& settings, Family family) {
  for (const FormatSpec& desc : formats())
    if (!desc.bank() && settings.formatFlags[desc.id] && takesFamily(desc, family, formatOptions(settings)))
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
      print("OK: " + std::to_string(sel.groups()) + " " + std::string(familyName(family)) +
            " instrument(s) were found\n");
      steps_.total += sel.masters().size();
      summary_.selections.push_back(std::move(sel));
    }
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
    const std::string basePath =
        placeBase(masterBasePath(source, traits.tag, static_cast<int32_t>(group)), options_);
    const std::string instrumentName(baseName(basePath));

    DumpedMaster record{index, static_cast<int32_t>(group), family, master.chip, source, basePath,
                        traits.loudness(master), false, {}, {}};
    if (!options_.dryRun) {
      // The banks are filled only when they are to be written.
      for (const FormatSpec& desc : formats())
        if (desc.bank() && settings_.formatFlags[desc.id] && carries(desc, master.patch, formatOpts_))
          banks_[desc.id].push_back({&master, instrumentName, summary_.masters.size()});
      if (traits.logsBankEntries) print("OK: Added '" + basePath + "' to bank\n");
      if (anySingleFormat(settings_, family)) writeSingles(master, basePath, instrumentName, traits, record);
    }
    summary_.masters.push_back(std::move(record));
    return true;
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

  // Every bank with masters in it, as new files named by the time.
  void saveBanks() {
    const std::time_t now = options_.bankTime ? *options_.bankTime : std::time(nullptr);
    std::string bankName = "bank-" + std::to_string(static_cast<long long>(now));
    if (options_.outDir) bankName = joinPath(*options_.outDir, bankName);
    for (const FormatSpec& desc : formats()) {
      const std::vector<BankEntry>& entries = banks_[desc.id];
      if (!desc.bank() || entries.empty()) continue;
      std::vector<NamedPatch> named;
      for (const BankEntry& e : entries) named.push_back({e.patch, e.name});
      sweep_.before(bankName);
      const BankSaveResult saved = saveBankNew(desc, named, bankName);
      const std::string ext(desc.extension);
      if (saved.name != bankName && !saved.fileSaved.empty() && saved.fileSaved[0])
        print("OK: Bank file '" + bankName + ext + "' exists, saved as '" + saved.paths[0] + "'\n");
      if (saved.ok()) {
        summary_.banks[desc.id] = saved.paths[0];
      } else if (!desc.bankTitle.empty()) {
        print("ERR: Can't save " + std::string(desc.bankTitle) + " file '" + saved.name + "' of size " +
              std::to_string(entries.size()) + "\n");
      } else {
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
  }

  const std::vector<CapturedPatch>& list_;
  const std::vector<std::string>& files_;
  const Settings& settings_;
  const DumpOptions& options_;
  DumpSummary& summary_;
  const FormatOptions formatOpts_;
  Steps steps_;
  StaleTempSweep sweep_;
  std::array<std::vector<BankEntry>, FormatCount> banks_;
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
