#include "batch/dump.hpp"

#include "batch/paths.hpp"
#include "opn/masters.hpp"
#include "presets/presets.hpp"
#include "util/console.hpp"

namespace tonecap {

DumpSummary dump(SubYM2612& ym2612, const std::vector<std::string>& files, const Settings& settings,
                 const DumpOptions& options) {
  DumpSummary summary;
  // Everything the dump prints, the selection's notices included, is also
  // kept in the summary for front ends that show it.
  PrintSinkGuard tee([&summary, previous = currentPrintSink()](std::string_view m) {
    summary.log += m;
    previous(m);
  });

  std::vector<ins_t>& list = ym2612.instrumentsForGrouping();
  summary.groups = selectMasters(list, settings.extendedComparison);
  print("OK: " + std::to_string(summary.groups) + " OPN instrument(s) were found\n");

  ym2612.resetBank();
  const FormatFlags& flags = settings.formatFlags;
  const bool singleFiles = flags[VGI] || flags[TFI] || flags[TYI] || flags[EIF] || flags[DMP] || flags[Y12];
  const size_t fileCount = files.size();

  for (uint32_t index : mastersInGroupOrder(list)) {
    const ins_t& master = list[index];
    if (master.file_id >= fileCount) {
      print("File ID " + std::to_string(master.file_id) + " is out of bounds (" + std::to_string(fileCount) +
          "), skipping...\n");
      ++summary.mastersSkipped;
      continue;
    }
    const std::string& source = files[master.file_id];
    std::string basePath = masterBasePath(source, master.group);
    const std::string instrumentName(baseName(basePath));
    if (options.outDir) basePath = joinPath(*options.outDir, instrumentName);

    DumpedMaster record{index, master.group, source, basePath, loudness(master), !options.dryRun};
    ym2612.addToBank(master, instrumentName);
    if (!options.dryRun) {
      print("OK: Added '" + basePath + "' to bank\n");
      if (singleFiles) {
        const PresetWriteResult result = writePresetFiles(master, basePath, flags);
        if (result.written == 0) {
          print("ERR: Can't save file '" + basePath + "'\n");
          record.written = false;
        } else {
          // Some formats written, some not: name each file that failed, so a
          // partial failure is not taken for success.
          for (Format f : result.failed)
            print("ERR: Can't save file '" + basePath + std::string(formatExtension(f)) + "'\n");
        }
        summary.writeFailures += static_cast<uint32_t>(result.failed.size());
      }
    }
    if (!options.dryRun) ++summary.mastersWritten;
    summary.masters.push_back(std::move(record));
  }

  std::time_t now = options.bankTime ? *options.bankTime : std::time(nullptr);
  std::string bankName = "bank-" + std::to_string(static_cast<long long>(now));
  if (options.outDir) bankName = joinPath(*options.outDir, bankName);
  if (flags[GYB] && !ym2612.bank.melody.empty() && !options.dryRun) {
    if (ym2612.saveBank(bankName)) {
      summary.bankName = bankName;
    } else {
      print("ERR: Can't save Genesis YM2612 Bank file '" + bankName + "' of size " +
          std::to_string(ym2612.bank.melody.size()) + "\n");
      ++summary.writeFailures;
    }
  }
  return summary;
}

}  // namespace tonecap
