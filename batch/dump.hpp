#pragma once
// The dump run: the captured list reduced to master presets family by
// family, every master written in the enabled formats that take its family
// and collected into the enabled banks.
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "batch/instrument_input.hpp"
#include "batch/settings.hpp"
#include "batch/source.hpp"
#include "capture/instrument_list.hpp"
#include "masters/masters.hpp"

namespace tonecap {

struct DumpOptions {
  // Write presets and the bank under this folder instead of beside each
  // source file and in the working directory. A preset there is named by its
  // bank instrument name: "<source name without extension>_<group>".
  // Without it, the presets of a pack's members go beside the pack, into a
  // folder named after it ("in/songs.zip" -> "in/songs/"), by instrument
  // name too: nothing is ever written inside a pack or outside that folder,
  // whatever the members' names.
  std::optional<std::string> outDir;
  // Per file of the list: its pack and its titles (RunState::sources). Empty:
  // every file is one of its own.
  std::vector<SourceInfo> sources;
  // Select and name the masters, but write nothing and print no write lines.
  bool dryRun = false;
  // The time that names the bank; the current time when empty.
  std::optional<std::time_t> bankTime;
  // Masters left out by the user, by their index in the instrument list:
  // no files, no bank entry.
  std::set<uint32_t> excluded;
  // Called before each master with how many were handled and how many there
  // are; false stops the dump there: no further file and no bank.
  std::function<bool(size_t handled, size_t total)> progress;
  // Instrument files and banks of the run (RunState::instrumentFiles) to
  // convert as they are: each into every enabled format that takes its
  // entries, a bank as one bank (`<name>.<ext>`, split past the format's
  // limit), a single-instrument format as one file per entry,
  // `<name>_<entry>_<instrument name>`; under the output folder, else beside
  // the file (a pack member's: in its pack's folder). Empty when their
  // entries went through the masters instead (mergedInstruments).
  std::vector<InstrumentFile> instrumentFiles;
};

struct DumpedMaster {
  uint32_t index = 0;  // in the instrument list
  int32_t group = 0;   // numbered per family
  Family family = Family::OPN;
  ChipId chip{};
  std::string source;    // the source file's path
  std::string basePath;  // where its files go, without extension
  unsigned loudness = 0;
  bool written = false;  // at least one preset written, its bank file included; false in a dry run
  std::vector<Format> formatsWritten;  // in writing order, the banks last
  std::vector<Format> formatsFailed;
};

// A file the dump could not write, and the system's reason.
struct WriteFailure {
  std::string path;    // the file's path, with its extension
  Format format;
  std::string reason;  // the errno's text: "Permission denied", ...
};

// "out/song_0.vgi: VGI file not written: Permission denied"
std::string writeFailureText(const WriteFailure& failure);

struct DumpSummary {
  // Per family: all groups, those without a master included, and the
  // masters with at least one file written (see DumpedMaster::written).
  std::array<uint32_t, kFamilyCount> groups{};
  std::array<uint32_t, kFamilyCount> mastersWritten{};
  uint32_t writeFailures = 0;   // preset files and bank files that could not be written, one each
  uint32_t mastersSkipped = 0;  // masters whose file id lies outside the file list
  uint32_t mastersExcluded = 0; // masters left out through DumpOptions::excluded
  bool cancelled = false;       // the progress callback stopped the dump
  // Per bank format: the first file saved, with its extension; empty when
  // none was. Another dump's bank is never replaced: the name may carry a
  // suffix (presets/bank_file.hpp).
  std::array<std::string, FormatCount> banks;
  // Every bank file saved, in saving order (per bank, its format's files of
  // the split), with the instruments it holds (their list indices, in bank
  // order).
  struct BankFile {
    Format format;
    std::string path;
    std::vector<uint32_t> instruments;
  };
  std::vector<BankFile> bankFiles;
  // Every file the conversion of instrument files wrote, in writing order.
  struct Converted {
    std::string source;  // the instrument file
    Format format;
    std::string path;
    std::vector<uint32_t> entries;  // the entry numbers it holds, in its order
  };
  std::vector<Converted> converted;
  uint32_t skippedFiles = 0;    // preset files left out because the format would drop DT2 or SSG-EG
  std::vector<MasterSelection> selections;  // per chosen family, in family order
  std::vector<DumpedMaster> masters;
  std::string log;  // every line the dump printed, as printed
  // Every file counted in writeFailures, in writing order, with its format
  // and reason: the log names the file only ("ERR: Can't save file ..."),
  // front ends tell these beside it (the command line on standard error).
  std::vector<WriteFailure> failures;

  bool ok() const { return writeFailures == 0 && mastersSkipped == 0 && !cancelled; }
};

// Selects the masters of every chosen family and writes them in every enabled
// format that takes their family, leaving out a format that would drop DT2
// or SSG-EG the master uses; the banks gather the masters of their families.
//
// Settings::bankPer splits the banks. Run: one bank per format, "bank-<time>"
// under the output folder or in the working directory, its instruments named
// as the masters' files. Song and Game: one bank per source file, or per GD3
// game title (a file without one goes by its folder), saved under the output
// folder or beside the first source of the bank (a pack member's: in its
// pack's folder), in source order. Their names come from the titles, made
// safe for file names: "<Game> - <Track>" (a song) or "<Game>", else the
// file's or the folder's name; their instruments are named "<Track> <group>"
// (else as the masters' files), cut to the format's name field on a UTF-8
// boundary with the group number kept whole when it fits.
DumpSummary dump(const InstrumentList& instruments, const std::vector<std::string>& files, const Settings& settings,
                 const DumpOptions& options = {});

}  // namespace tonecap
