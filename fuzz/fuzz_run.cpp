// libFuzzer target for the whole run over one file: the input is the file's
// bytes, held in memory (a file in /dev/shm named like a VGM file), and
// goes the way a file named on the command line goes: the entry check, the
// read, gzip by content, the header check and the walk with every chip
// chosen (second chips too), then a dry-run dump with every format on, which
// selects the masters of both families and fills the bank.
//
// Checked afterwards: the file is listed once; at most 16 "Unsupported VGM
// command" lines were printed, and the count of those left out only after
// 16; every captured entry is tagged with the file and is the first of its
// patch; the dump names a master only for a group it counted and writes
// nothing.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include "batch/dump.hpp"
#include "batch/run.hpp"
#include "logs/vgm.hpp"
#include "fuzz/fuzz_check.hpp"
#include "util/console.hpp"

namespace {

using namespace tonecap;

// The input as a file, and the name the run is given for it: one file in
// memory (/dev/shm where there is one) for the whole campaign, opened once
// and rewritten for every input, named like a VGM file.
class MemoryFile {
public:
  MemoryFile() {
    std::error_code ec;
    const std::filesystem::path shm = "/dev/shm";
    const auto dir = std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
    path_ = (dir / ("tonecap-fuzz-" + std::to_string(::getpid()) + ".vgm")).string();
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd_ >= 0);
  }
  ~MemoryFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  void hold(const uint8_t* data, size_t size) const {
    FUZZ_CHECK(::ftruncate(fd_, 0) == 0);
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      FUZZ_CHECK(n > 0);
      done += static_cast<size_t>(n);
    }
  }
  const std::string& path() const { return path_; }

private:
  int fd_ = -1;
  std::string path_;
};

struct LogCounts {
  size_t unsupported = 0;  // "Unsupported VGM command" lines
  size_t notShown = 0;     // "not shown" lines
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const MemoryFile file;
  static LogCounts counts;
  static const PrintSinkGuard quiet{[](std::string_view m) {
    if (m.starts_with("Unsupported VGM command x")) ++counts.unsupported;
    if (m.starts_with("Unsupported VGM commands not shown: ")) ++counts.notShown;
  }};
  counts = {};
  file.hold(data, size);

  static const Settings settings = [] {
    Settings s;
    s.formatFlags.fill(true);
    s.chips.setAll();
    s.chips.dual = true;
    return s;
  }();
  // One processor for every input, as the window keeps one for every run:
  // each run starts from an empty file list and instrument list.
  static RunState processor;
  // Images of at most 1 MiB, as `--max-image 1` sets it: a gzip input's
  // trailer may claim up to 1032 times its size, and every input would
  // otherwise allocate (and touch) that much. Larger claims are refused
  // before any inflating, a path the run takes all the same.
  processor.imageLimit = uint64_t{1} << 20;
  static SilentFrontend frontend;
  static const std::vector<std::string> paths{file.path()};
  processFiles(processor, paths, frontend, "Tonecap", RunOptions{.recursive = false, .chips = settings.chips});

  FUZZ_CHECK(processor.files.size() == 1);
  FUZZ_CHECK(counts.unsupported <= kUnsupportedShown);
  FUZZ_CHECK(counts.notShown <= 1);
  FUZZ_CHECK(counts.notShown == 0 || counts.unsupported == kUnsupportedShown);
  const auto& list = processor.instruments.items();
  for (size_t i = 0; i < list.size(); ++i) {
    FUZZ_CHECK(list[i].fileId == 0);
    const int64_t found = processor.instruments.find(list[i].patch);
    FUZZ_CHECK(InstrumentList::isSilent(list[i].patch) ? found == -1 : found == static_cast<int64_t>(i));
  }

  DumpOptions options;
  options.dryRun = true;
  const DumpSummary summary = dump(processor.instruments, processor.files, settings, options);
  for (Family f : kFamilies) FUZZ_CHECK(summary.mastersWritten[static_cast<unsigned>(f)] == 0);
  FUZZ_CHECK(summary.writeFailures == 0);
  for (const DumpedMaster& m : summary.masters) {
    FUZZ_CHECK(m.index < list.size() && !m.written);
    FUZZ_CHECK(m.group >= 0 && static_cast<uint32_t>(m.group) < summary.groups[static_cast<unsigned>(m.family)]);
  }

  // What the run built is let go before the input returns: libFuzzer runs an
  // input again, and then a whole leak check, whenever it allocated more
  // than it freed, as it does when the next run frees its lists, or the
  // next file a reader's notes of the last one (a refusal of nothing drops
  // them).
  processor.files.clear();
  processor.sources.clear();
  processor.instruments.clear();
  for (const auto& reader : processor.readers) reader->reject({});
  return 0;
}
