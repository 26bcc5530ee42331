#pragma once
// One log file walked into the capture: the file read (its buffers kept for
// the next file), unpacked when its bytes are gzip data, its format told by
// its content (VGM, S98, GYMX by their identification, a plain GYM by its
// commands), and its writes handed from reset chips to the capture, whose
// new patches join `instruments`. The log's own readers (logs/) only turn
// the file into chip writes; this is where they meet the capture.
//
// A file that is none of those by its content but named like an AdLib music
// file (batch/paths.hpp) is played by the AdPlug helper (adlib/): its writes
// reach the chips its answer names (one YM3812, two YM3812, or the YMF262's
// two ports) with their times.
//
// A file that is no log by its content but an instrument file or bank by
// its signature or name (presets/reader.hpp) is read, not walked: what it
// holds is `instrumentRead()`, and nothing is captured from it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture.hpp"
#include "adlib/adlib_client.hpp"
#include "capture/instrument_list.hpp"
#include "fm/chip.hpp"
#include "logs/gd3.hpp"
#include "logs/gzip.hpp"
#include "presets/reader.hpp"
#include "util/byte_buffer.hpp"
#include "util/scratch_folder.hpp"

namespace tonecap {

class LogReader {
public:
  // The most memory one file may take: a file longer than this, or one that
  // unpacks to more, is refused before it is read or unpacked.
  static constexpr uint64_t kDefaultImageLimit = uint64_t{512} << 20;

  InstrumentList instruments;  // what the files walked captured, in capture order
  ChipSelection chips;         // which chips are captured
  uint64_t imageLimit = kDefaultImageLimit;
  uint32_t fileId = 0;         // the tag of the patches captured next
  adlib::AdlibClientOptions adplug;  // how AdLib music files are read: the helper, its time-out

  LogReader() = default;
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // Reads the file, unpacks it when its bytes are gzip data, and walks it.
  // Damaged gzip data is walked as it is (and fails the format check); a CRC
  // or size mismatch, or an image past `imageLimit`, is refused with its
  // reason. An AdLib music file goes through the helper: refused by AdPlug,
  // or the helper failing on it, the file is not walked, with the reason.
  // Prints the format ("VGM v1.71", "AdPlug: DOSBox Raw OPL v2.0") or why it
  // was not walked.
  void load(std::string_view path);
  // Walks bytes read elsewhere (a member of a pack, named `name`) as `load`
  // walks the bytes of a file it read; `bytes` keeps its room for the next
  // member.
  void walkBytes(ByteBuffer& bytes, std::string_view name = {});
  // Walks a member of a pack named `name`: as `walkBytes`, or, when its name
  // is an AdLib music file's and its bytes are no log, through the AdPlug
  // helper from a copy in a scratch folder (the companion files AdPlug
  // looks for beside a song are not there).
  void walkMember(ByteBuffer& bytes, std::string_view name);
  // A file that could not be read elsewhere: refused with `problem`
  // ("can't read: <problem>" in the log), from reset chips all the same.
  void reject(std::string problem) {
    notes_.clear();
    instrumentFormat_ = nullptr;
    refuse(problem, "can't read: " + problem);
  }
  // Tells the format of an image in memory, prints it, and walks it from
  // reset chips.
  void parse(std::span<const uint8_t> data);

  // Whether the last file was walked.
  bool walked() const { return walked_; }
  // Why the last file was not walked ("not VGM", "empty", "damaged gzip",
  // "no permission", ...); empty when it was.
  const std::string& problem() const { return problem_; }
  // The GD3 titles of the last file walked, when it is VGM and has them.
  const Gd3Titles& titles() const { return titles_; }
  // Whole log lines about the last file walked, for after its own line
  // (the run prints them after "OK: Processing '...' (...)"): the first
  // kUnsupportedShown "Unsupported VGM command xNN" and the count of those
  // left out. Empty when there is nothing to say.
  const std::vector<std::string>& notes() const { return notes_; }
  // The chips (bit per chip slot) whose key-ons the last file held though
  // they were not chosen.
  uint32_t unchosenKeyOns() const { return capture_.unchosenKeyOns(); }
  // The chip that stood in a slot during the last file (its variant).
  ChipId chipInSlot(unsigned slot) const { return capture_.chipInSlot(slot); }
  // The register classes as the last file left them.
  const Capture& capture() const { return capture_; }
  // The reader of the last file when it was an instrument file (walked()
  // tells whether it was read), else null; what it read.
  const InputFormat* instrumentFormat() const { return instrumentFormat_; }
  const ReadResult& instrumentRead() const { return instrumentRead_; }

private:
  // Unpacks the bytes of a file read when they are gzip data, and walks them.
  void walkFile(std::span<const uint8_t> data, uint64_t limit);
  // Plays an AdLib music file in the helper and walks its writes.
  void walkAdlib(std::string_view path);
  // Reads an instrument file or bank instead of walking it.
  void readInstruments(const InputFormat& format, std::span<const uint8_t> data);
  // The bytes' instrument reader, when they are no log.
  static const InputFormat* instrumentReaderFor(std::string_view name, std::span<const uint8_t> data);
  // Drops buffers a large file left behind; small ones serve the next file.
  void releaseLargeBuffers();
  // A file that could not be walked: the capture is reset all the same.
  void refuse(std::string problem, std::string logText);

  bool walked_ = false;
  std::string problem_;
  Gd3Titles titles_;
  std::vector<std::string> notes_;
  const InputFormat* instrumentFormat_ = nullptr;
  ReadResult instrumentRead_;
  Capture capture_;
  Inflater inflater_;
  ByteBuffer file_;   // the bytes of the file being loaded
  ByteBuffer image_;  // the unpacked image of a gzip file
  ScratchFolder scratch_;  // AdLib members, for the helper to open
};

}  // namespace tonecap
