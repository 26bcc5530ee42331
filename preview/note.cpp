#include "preview/note.hpp"

#include <algorithm>
#include <cmath>

#include "logs/vgm_writer.hpp"
#include "util/console.hpp"
#include "util/fileio.hpp"

namespace tonecap {
namespace {

constexpr double kClock = 7670454.0;     // the YM2612 clock the log's header names
constexpr unsigned kVgmRate = 44100;     // VGM wait unit: one sample at 44.1 kHz

void waitSamples(gen::VgmBuilder& b, uint64_t n) {
  while (n > 0) {
    const uint16_t step = static_cast<uint16_t>(std::min<uint64_t>(n, 0xFFFF));
    b.wait(step);
    n -= step;
  }
}

uint64_t secondsTo(double seconds, unsigned rate) {
  return seconds > 0 ? static_cast<uint64_t>(std::llround(seconds * rate)) : 0;
}

void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, static_cast<uint16_t>(x));
  put16(v, static_cast<uint16_t>(x >> 16));
}

}  // namespace

FmPitch fmPitch(uint8_t key) {
  const double hz = 440.0 * std::pow(2.0, (static_cast<int>(key) - 69) / 12.0);
  // fnum at block 0 is hz * 2^21 / (clock / 144); every block up halves it.
  const double fnum0 = hz * 2097152.0 / (kClock / 144.0);
  for (uint8_t block = 0; block < 8; ++block) {
    const long fnum = std::lround(fnum0 / static_cast<double>(1u << block));
    if (fnum < 2048) return {block, static_cast<uint16_t>(fnum)};
  }
  return {7, 2047};
}

std::vector<uint8_t> previewVgm(const FmPatch& patch, const NoteOptions& options) {
  return noteVgm(patch, options.key, secondsTo(options.holdSeconds, kVgmRate),
                 secondsTo(options.releaseSeconds, kVgmRate));
}

std::vector<uint8_t> noteVgm(const FmPatch& patch, uint8_t key, uint64_t holdFrames, uint64_t releaseFrames) {
  gen::VgmBuilder b;
  // LFO on (6.02 Hz) only when the patch listens to it; channel 3 in normal
  // mode; the DAC off.
  b.ym(0, 0x22, patch.fms || patch.ams ? 0x0B : 0x00).ym(0, 0x27, 0x00).ym(0, 0x2B, 0x00);
  b.keyOff(0).patch(0, patch);
  const FmPitch pitch = fmPitch(key);
  //   0xA4  bit 5..3 block   bit 2..0 fnum bits 10..8 (written first)
  //   0xA0  fnum bits 7..0
  b.ym(0, 0xA4, static_cast<uint8_t>(pitch.block << 3 | pitch.fnum >> 8));
  b.ym(0, 0xA0, static_cast<uint8_t>(pitch.fnum));
  b.keyOn(0);
  waitSamples(b, holdFrames);
  b.keyOff(0);
  waitSamples(b, releaseFrames);
  return b.end().build();
}

std::vector<uint8_t> wavBytes(const Pcm& pcm) {
  //   0  "RIFF" size-8 "WAVE"
  //  12  "fmt " 16  format 1  channels 2  rate  bytes/s  block 4  bits 16
  //  36  "data" byte count, then the samples
  const uint32_t dataBytes = static_cast<uint32_t>(pcm.samples.size() * 2);
  std::vector<uint8_t> v;
  v.reserve(44 + dataBytes);
  auto tag = [&v](const char* t) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(t[i]));
  };
  tag("RIFF");
  put32(v, 36 + dataBytes);
  tag("WAVE");
  tag("fmt ");
  put32(v, 16);
  put16(v, 1);
  put16(v, 2);
  put32(v, pcm.sampleRate);
  put32(v, pcm.sampleRate * 4);
  put16(v, 4);
  put16(v, 16);
  tag("data");
  put32(v, dataBytes);
  for (int16_t s : pcm.samples) put16(v, static_cast<uint16_t>(s));
  return v;
}

std::string noteLogProblem(std::span<const uint8_t> log) {
  if (log.size() < 0x40 || log.size() > kMaxNoteLog)
    return "not a note log: " + std::to_string(log.size()) + " bytes";
  auto le32 = [&log](size_t at) {
    return static_cast<uint32_t>(log[at]) | static_cast<uint32_t>(log[at + 1]) << 8 |
           static_cast<uint32_t>(log[at + 2]) << 16 | static_cast<uint32_t>(log[at + 3]) << 24;
  };
  if (!std::equal(log.begin(), log.begin() + 4, "Vgm ")) return "not a VGM log";
  if (le32(0x04) != log.size() - 4) return "not a note log: its length field is not its length";
  const uint64_t start = 0x34 + uint64_t{le32(0x34)};
  if (le32(0x08) < 0x150 || le32(0x2C) == 0 || start < 0x40 || start >= log.size())
    return "not a note log: its header is not one";
  for (size_t at = 0x0C; at < start; ++at) {
    const bool field = (at >= 0x2C && at < 0x30) || (at >= 0x34 && at < 0x38);
    if (!field && log[at] != 0) return "not a note log: its header names more than a YM2612";
  }
  for (size_t at = static_cast<size_t>(start); at < log.size();) {
    const uint8_t code = log[at];
    size_t length = 0;
    if (code == 0x52 || code == 0x53 || code == 0x61) length = 3;
    else if (code == 0x62 || code == 0x63 || (code >= 0x70 && code <= 0x7F)) length = 1;
    else if (code == 0x66 && at + 1 == log.size()) return {};
    else return "not a note log: command x" + hex(code) + " at byte " + std::to_string(at);
    at += length;
  }
  return "not a note log: no end command";
}

uint64_t noteFrames(const NoteOptions& options) {
  return secondsTo(options.holdSeconds + options.releaseSeconds, options.sampleRate);
}

bool writeWav(std::string_view path, const Pcm& pcm) { return replaceWholeFile(path, wavBytes(pcm)); }

}  // namespace tonecap
