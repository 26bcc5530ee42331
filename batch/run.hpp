#pragma once
// Input runs: a list of files and folders walked into the run's file list and
// instrument list, ready for a dump.
#include <string>
#include <string_view>
#include <vector>

#include <memory>

#include "batch/frontend.hpp"
#include "batch/instrument_input.hpp"
#include "batch/log_reader.hpp"
#include "batch/source.hpp"
#include "capture/instrument_list.hpp"

namespace tonecap {

// What an input run builds and a dump reads: the files walked, in run
// order, and the patches they captured, each tagged with its first file's
// place in `files`.
struct RunState {
  std::vector<std::string> files;
  std::vector<SourceInfo> sources;  // one per file: its pack and titles
  InstrumentList instruments;
  // The instrument files and banks among `files`, in run order, with what
  // they hold; their entries are not in `instruments` (mergedInstruments
  // joins them).
  std::vector<InstrumentFile> instrumentFiles;
  ChipSelection chips;  // which chips the walk captures
  // The most memory one file may take (see LogReader).
  uint64_t imageLimit = LogReader::kDefaultImageLimit;
  // How AdLib music files are read: the AdPlug helper (empty: beside the
  // program), its time-out.
  adlib::AdlibClientOptions adplug;
  // The readers that walked the files of the last run, one per thread, kept
  // with their read and unpack buffers for the next run.
  std::vector<std::unique_ptr<LogReader>> readers;
};

struct RunOptions {
  bool recursive = false;  // descend into sub-folders of folder items
  ChipSelection chips;     // the chips captured: the first YM2612 by default
  // Files walked at once; 0: one per core. At most one per core and one per
  // file are used: more would only wait. The result is the same whatever
  // the number: files join the run in list order.
  unsigned jobs = 0;
  // The pack helper (tonecap-unpack); empty: the one beside the program.
  std::string packHelper = {};
};

// The number of cores, at least 1.
unsigned defaultJobs();
// The files a run walks at once when `asked` are asked for (0: the
// default): never more than the cores.
unsigned runJobs(unsigned asked);

// A file the run could not use.
struct FileProblem {
  std::string path;
  std::string reason;
};

// What a run met besides the files it walked; the log and the front end have
// already been told.
struct RunReport {
  size_t unsupportedItems = 0;  // list items with an unsupported extension
  size_t missingItems = 0;      // list items that name nothing
  size_t emptyFolders = 0;      // folders named in the run that hold no log and no sub-folder (those met
                                // in a walk's tree are passed over)
  size_t rejectedFiles = 0;     // listed files that could not be walked: not VGM, empty, damaged gzip, unreadable;
                                // members of packs so, and packs that could not be read to their end
  size_t unusableFiles = 0;     // named like logs but not regular files (FIFOs, devices, ...) or not to be
                                // reached (dangling or looping links, no permission), and folders that
                                // cannot be listed
  std::vector<FileProblem> problems;  // every file it could not use, with the reason, in run order
};

// One run over `paths` (files and folders, in order). An empty list only
// resets the title, the progress and the Dump button.
RunReport processFiles(RunState& run, const std::vector<std::string>& paths, RunFrontend& frontend,
                       std::string_view appName, const RunOptions& options = {});

// The per-file step of a run: `path` (an existing file) joins the file list
// and is walked from reset chips between its log line's
// "OK: Processing '<path>' (" and ")"; the patches it captured that the
// run's list does not hold yet are appended. A pack (isPackName) is read by
// the pack helper: each member a folder walk would list joins the list as
// "<pack>/<member>", in the order the pack stores them, and is walked as a
// file is; a pack that cannot be read to its end is told after the members
// read before ("ERR: Pack '<pack>': <why>").
void processFile(RunState& run, const std::string& path, RunFrontend& frontend, RunReport& report);

// Walks the supported files of one folder (one level unless recursive).
// Prints "<path> is not a directory!" for a path that is not a folder.
void processFolder(RunState& run, std::string_view folder, RunFrontend& frontend, RunReport& report,
                   const RunOptions& options = {});

}  // namespace tonecap
