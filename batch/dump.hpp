#pragma once
// The dump run: the captured list reduced to master presets, every master
// written in the enabled formats and collected into a GYB bank.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "batch/settings.hpp"
#include "opn/ym2612.hpp"

namespace tonecap {

struct DumpOptions {
  // Write presets and the bank under this folder instead of beside each
  // source file and in the working directory. A preset there is named by its
  // bank instrument name: "<source name without extension>_<group>".
  std::optional<std::string> outDir;
  // Select and name the masters, but write nothing and print no write lines.
  bool dryRun = false;
  // The time that names the bank; the current time when empty.
  std::optional<std::time_t> bankTime;
};

struct DumpedMaster {
  uint32_t index = 0;  // in the instrument list
  int32_t group = 0;
  std::string source;    // the source file's path
  std::string basePath;  // where its files go, without extension
  unsigned loudness = 0;
  bool written = false;  // at least one enabled format written (or none enabled); false in a dry run
};

struct DumpSummary {
  uint32_t groups = 0;          // all groups, those without a master included
  uint32_t mastersWritten = 0;  // masters handled (added to the bank, files written when wanted); 0 in a dry run
  uint32_t writeFailures = 0;   // preset files and bank files that could not be written, one each
  uint32_t mastersSkipped = 0;  // masters whose file_id lies outside the file list
  std::string bankName;         // without ".gyb"; empty when no bank was saved
  std::vector<DumpedMaster> masters;
  std::string log;  // every line the dump printed, as printed

  bool ok() const { return writeFailures == 0 && mastersSkipped == 0; }
};

DumpSummary dump(SubYM2612& ym2612, const std::vector<std::string>& files, const Settings& settings,
                 const DumpOptions& options = {});

}  // namespace tonecap
