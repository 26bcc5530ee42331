/*
 * Decides from a file's bytes, and then its name, whether it is a log, an instrument file or an
 * AdLib song, and takes it down the matching path. load and walkMember choose the path, walkFile
 * unpacks gzip data, and parse or walkAdlib replays the writes into capture_. The outcome stays in
 * walked_, problem_, titles_ and notes_ for the accessors. Each path calls capture_.startFile
 * before any write, and refused files get that call too.
 */
#include "batch/log_reader.hpp"

#include <algorithm>

#include "batch/paths.hpp"
#include "logs/gym.hpp"
#include "logs/log_walk.hpp"
#include "logs/s98.hpp"
#include "logs/vgm.hpp"
#include "util/console.hpp"
#include "util/fileio.hpp"

namespace tonecap {
namespace {

// Bytes a log reader tells by their content: gzip data, VGM, S98, GYM.
bool looksLikeLog(std::span<const uint8_t> data) {
  return looksLikeGzip(data) || looksLikeVgm(data) || looksLikeS98(data) || looksLikeGymx(data) ||
         looksLikeRawGym(data);
}

}  // namespace

// Log content outranks the name: a VGM named like a bank gets null here and is walked.
const InputFormat* LogReader::instrumentReaderFor(std::string_view name, std::span<const uint8_t> data) {
  return looksLikeLog(data) ? nullptr : detectInputFormat(name, data);
}

// The caller has to clear problem_ and notes_ first: a successful read leaves problem_ as it is
// and only appends notes.
void LogReader::readInstruments(const InputFormat& format, std::span<const uint8_t> data) {
  capture_.startFile(instruments, fileId, chips);
  titles_ = {};
  instrumentFormat_ = &format;
  instrumentRead_ = format.read(data);
  std::string text(format.label);
  if (!instrumentRead_.detail.empty()) text += " " + instrumentRead_.detail;
  if (instrumentRead_.ok()) {
    walked_ = true;
    const size_t n = instrumentRead_.entries.size();
    print(text + ": " + std::to_string(n) + " instrument" + (n == 1 ? "" : "s"));
    for (const std::string& note : instrumentRead_.notes) notes_.push_back("NOTE: " + note + "\n");
  } else {
    walked_ = false;
    problem_ = std::string(format.label) + ": " + instrumentRead_.error;
    // Entries gathered before the error are dropped, so instrumentRead() shows none for a failed
    // file.
    instrumentRead_.entries.clear();
    print(text + ": " + instrumentRead_.error);
  }
}

void LogReader::load(std::string_view path) {
  problem_.clear();
  notes_.clear();
  instrumentFormat_ = nullptr;
  const uint64_t limit = std::min(imageLimit, kVgmMaxFileBytes);
  InputFile in = readInputFile(path, limit, std::move(file_));
  if (in.error != ReadError::None) {
    const std::string problem = readProblem(in, limit);
    refuse(problem, "can't read: " + problem);
  } else if (const InputFormat* format = instrumentReaderFor(path, in.bytes)) {
    // The null above also covers unrecognised bytes, so the log test is needed again: a log with
    // an AdLib name goes on to walkFile.
    readInstruments(*format, in.bytes);
  } else if (isAdlibFileName(path) && !looksLikeLog(in.bytes)) {
    walkAdlib(path);
  } else {
    walkFile(in.bytes, limit);
  }
  file_ = std::move(in.bytes);  // its room serves the next file
  // Has to follow the move above, since it judges file_ by its capacity.
  releaseLargeBuffers();
}

void LogReader::walkAdlib(std::string_view path) {
  const adlib::AdlibResult r = adlib::readAdlibFile(path, adplug);
  if (!r.ok()) return refuse(r.error, r.error);
  walked_ = true;
  problem_.clear();
  titles_ = {};
  capture_.startFile(instruments, fileId, chips);
  const adlib::AdlibSong& song = *r.song;
  print("AdPlug: " + song.format);
  const ChipType type = song.chips == adlib::AdlibChips::YMF262 ? ChipType::YMF262 : ChipType::YM3812;
  for (const adlib::AdlibWrite& w : song.writes) {
    capture_.setTime(w.time);
    capture_.write(ChipWrite{{type, w.chip}, w.port, w.reg, w.value});
  }
}

void LogReader::walkBytes(ByteBuffer& bytes, std::string_view name) {
  problem_.clear();
  notes_.clear();
  instrumentFormat_ = nullptr;
  if (const InputFormat* format = instrumentReaderFor(name, bytes)) {
    readInstruments(*format, bytes);
    releaseLargeBuffers();
    return;
  }
  walkFile(bytes, std::min(imageLimit, kVgmMaxFileBytes));
  releaseLargeBuffers();
}

void LogReader::walkMember(ByteBuffer& bytes, std::string_view name) {
  if (!isAdlibFileName(name) || looksLikeLog(bytes)) return walkBytes(bytes, name);
  problem_.clear();
  notes_.clear();
  // The extension tells AdPlug the format (and an IMF file's rate).
  const std::string_view base = baseName(name);
  const size_t dot = base.rfind('.');
  // For "pack/tune.imf" this passes "imf" to safeFileName and puts the result after "song.";
  // without a dot the substring is empty. The fixed stem keeps the rest of the member's name out
  // of the scratch path.
  const std::string file = "song." + safeFileName(base.substr(dot == std::string_view::npos ? base.size() : dot + 1), 32);
  std::string error;
  const std::string path = scratch_.write(file, bytes, error);
  if (path.empty()) return refuse(error, "can't read: " + error);
  walkAdlib(path);
  // By now walkAdlib has replayed the writes or refused the song, so the copy is removed in both
  // cases.
  scratch_.remove(file);
}

void LogReader::refuse(std::string problem, std::string logText) {
  problem_ = std::move(problem);
  walked_ = false;
  titles_ = {};
  capture_.startFile(instruments, fileId, chips);
  print(logText);
}

void LogReader::walkFile(std::span<const uint8_t> data, uint64_t limit) {
  bool damagedGzip = false;
  if (looksLikeGzip(data)) {
    const GzipResult r = inflater_.gunzip(data, image_, limit);
    const uint64_t claimed = le32(data.data() + data.size() - 4);  // the trailer's ISIZE
    if (r == GzipResult::Ok) {
      parse(image_);
      // parse would report "empty", but the file did hold bytes; only their unpacked image has
      // none.
      if (!walked_ && image_.empty()) problem_ = "not VGM";
      return;
    }
    if (r != GzipResult::Damaged) {
      // Refused before any walk: nothing of it is looked at.
      const std::string why = gzipRefusal(r, limit);
      // Deflate expands at most about 1032 to 1, so a larger claimed size is not believed and the
      // general reason stands. Under a 512 MiB limit, a 1 MiB file claiming 600 MiB has that size
      // reported; one claiming 2000 MiB does not.
      refuse(r == GzipResult::TooLarge && claimed > limit && claimed <= 1032 * uint64_t{data.size()}
                 ? "too large: unpacks to " + std::to_string(claimed) + " bytes, more than " + limitText(limit)
                 : why,
             why);
      return;
    }
    damagedGzip = true;
  }
  parse(data);
  // parse overwrites problem_, so the gzip damage can only be named afterwards, and only when the
  // raw bytes were not walked either.
  if (!walked_ && damagedGzip) problem_ = "damaged gzip";
}

void LogReader::releaseLargeBuffers() {
  constexpr size_t kKeep = size_t{16} << 20;
  if (image_.capacity() > kKeep) ByteBuffer().swap(image_);
  if (file_.capacity() > kKeep) ByteBuffer().swap(file_);
}

void LogReader::parse(std::span<const uint8_t> data) {
  walked_ = false;
  problem_.clear();
  titles_ = {};
  notes_.clear();
  // Every log starts from reset chips.
  capture_.startFile(instruments, fileId, chips);

  if (looksLikeVgm(data)) {
    const VgmHeader h = readVgmHeader(data);
    print(h.formatName());
    // A VGM counts as walked from here on, while S98 and GYM can still fail their check below and
    // leave walked_ false.
    walked_ = true;
    titles_ = readGd3(data);
    for (const VgmHeader::Chip& c : h.chips) {
      if (!isBase(c.chip.type)) capture_.setChipType(c.chip);
      capture_.setClock(c.chip, c.clock);
    }
    const uint64_t unsupported = walkVgm(data, h, capture_, notes_);
    // walkVgm returns the full count: a total 3 above kUnsupportedShown adds one line saying 3.
    if (unsupported > kUnsupportedShown)
      notes_.push_back("Unsupported VGM commands not shown: " + std::to_string(unsupported - kUnsupportedShown) + "\n");
    return;
  }
  if (looksLikeS98(data)) {
    const S98Header h = parseS98Header(data);
    if (!h.ok) {
      problem_ = "S98 check failed: " + h.error;
      print(problem_);
      return;
    }
    print(h.formatName());
    walked_ = true;
    for (const S98Header::Chip& c : h.chips) capture_.setClock(c.chip, c.clock);
    walkS98(data, h, capture_);
    return;
  }
  if (looksLikeGymx(data) || looksLikeRawGym(data)) {
    const GymLog log = openGym(data, std::min(imageLimit, kMaxVgmImage));
    if (!log.ok) {
      problem_ = log.formatName() + " check failed: " + log.error;
      print(problem_);
      return;
    }
    print(log.formatName());
    walked_ = true;
    walkGym(log.body(data), capture_);
    return;
  }
  problem_ = data.empty() ? "empty" : "not VGM";
  print("VGM check failed");
}

}  // namespace tonecap
