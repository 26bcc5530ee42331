#include "preview/note.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "fm/opl_registers.hpp"
#include "fm/opm_registers.hpp"
#include "fm/opll_registers.hpp"
#include "fm/opn_registers.hpp"
#include "logs/log_walk.hpp"
#include "logs/vgm_writer.hpp"
#include "util/console.hpp"
#include "util/fileio.hpp"

namespace tonecap {
namespace {

constexpr double kClock = 7670454.0;     // the YM2612 clock the log's header names
constexpr uint32_t kOpllClock = 3579545;  // the YM2413's
constexpr uint32_t kVrc7Bit = 0x80000000u;
constexpr uint32_t kOpl3Clock = 14318180;  // the YMF262's: a sample rate of clock / 288
constexpr uint32_t kOpmClock = 3579545;    // the YM2151's
constexpr uint32_t kYm2164Bit = 0x80000000u;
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

namespace {

// Key `key` at the lowest block whose f-number fits below `limit`: the
// f-number at block 0 is hz * scale / rate (the chip's sample rate), and
// every block up halves it. Above the chip's range: the highest it plays.
FmPitch pitchOf(uint8_t key, double scale, double rate, unsigned limit) {
  const double hz = 440.0 * std::pow(2.0, (static_cast<int>(key) - 69) / 12.0);
  const double fnum0 = hz * scale / rate;
  for (uint8_t block = 0; block < 8; ++block) {
    const long fnum = std::lround(fnum0 / static_cast<double>(1u << block));
    if (fnum < static_cast<long>(limit)) return {block, static_cast<uint16_t>(fnum)};
  }
  return {7, static_cast<uint16_t>(limit - 1)};
}

}  // namespace

// fnum at block 0 is hz * 2^21 / (clock / 144).
FmPitch fmPitch(uint8_t key) { return pitchOf(key, 2097152.0, kClock / 144.0, 2048); }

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

// fnum at block 0 is hz * 2^19 / (clock / 72).
FmPitch opllPitch(uint8_t key) { return pitchOf(key, 524288.0, kOpllClock / 72.0, 512); }

std::vector<uint8_t> opllPreviewVgm(const FmPatch& patch, ChipType chip, uint8_t volume, const NoteOptions& options) {
  gen::VgmBuilder b;
  b.clocks({{0x10, kOpllClock | (chip == ChipType::VRC7 ? kVrc7Bit : 0)}});
  const FmPitch pitch = opllPitch(options.key);
  //   0x10+c  fnum bits 7..0      0x20+c  bit 4 key, bits 3..1 block, bit 0 fnum bit 8
  const uint8_t low = static_cast<uint8_t>(pitch.fnum), high = static_cast<uint8_t>(pitch.block << 1 | pitch.fnum >> 8);
  volume &= 0x0F;
  if (patch.rhythm != Rhythm::None) {
    //   0x0E  bit 5 rhythm mode, bits 4..0 bd sd tom cym hh
    //   0x36  bd volume (3..0)   0x37  hh (7..4), sd (3..0)   0x38  tom (7..4), cym (3..0)
    const unsigned r = static_cast<unsigned>(patch.rhythm);  // 1 bd ... 5 hh
    const uint8_t bit = static_cast<uint8_t>(1u << (5 - r));
    b.opll(0x0E, 0x20);
    for (uint8_t c = 6; c < 9; ++c) b.opll(0x10 + c, low).opll(0x20 + c, high);
    b.opll(0x36, patch.rhythm == Rhythm::BD ? volume : 0);
    b.opll(0x37, static_cast<uint8_t>(patch.rhythm == Rhythm::HH   ? volume << 4
                                      : patch.rhythm == Rhythm::SD ? volume
                                                                   : 0));
    b.opll(0x38, static_cast<uint8_t>(patch.rhythm == Rhythm::TOM   ? volume << 4
                                      : patch.rhythm == Rhythm::CYM ? volume
                                                                    : 0));
    b.opll(0x0E, static_cast<uint8_t>(0x20 | bit));
    waitSamples(b, secondsTo(options.holdSeconds, kVgmRate));
    b.opll(0x0E, 0x20);
  } else {
    if (patch.preset == 0)
      for (const gen::RegWrite& w : gen::opllPatchWrites(patch)) b.opll(w.reg, w.value);
    b.opll(0x30, static_cast<uint8_t>((patch.preset & 0x0F) << 4 | volume));
    b.opll(0x10, low).opll(0x20, high).opll(0x20, static_cast<uint8_t>(0x10 | high));
    waitSamples(b, secondsTo(options.holdSeconds, kVgmRate));
    b.opll(0x20, high);
  }
  waitSamples(b, secondsTo(options.releaseSeconds, kVgmRate));
  return b.end().build();
}

// fnum at block 0 is hz * 2^20 / (clock / 288).
FmPitch oplPitch(uint8_t key) { return pitchOf(key, 1048576.0, kOpl3Clock / 288.0, 1024); }

std::vector<uint8_t> oplPreviewVgm(const FmPatch& patch, const NoteOptions& options) {
  gen::VgmBuilder b;
  b.clocks({{0x5C, kOpl3Clock}});
  for (const gen::RegWrite& w : gen::oplPatchWrites(patch)) b.opl3(w.port, w.reg, w.value);
  const FmPitch pitch = oplPitch(options.key);
  for (const gen::RegWrite& w : gen::oplKeyWrites(patch, pitch.block, pitch.fnum, true)) b.opl3(w.port, w.reg, w.value);
  waitSamples(b, secondsTo(options.holdSeconds, kVgmRate));
  for (const gen::RegWrite& w : gen::oplKeyWrites(patch, pitch.block, pitch.fnum, false)) b.opl3(w.port, w.reg, w.value);
  waitSamples(b, secondsTo(options.releaseSeconds, kVgmRate));
  return b.end().build();
}

OpmPitch opmPitch(uint8_t key) {
  if (key < 13) return {0, 0};
  if (key > 108) return {0x7E, 0};
  const unsigned fromCSharp = key - 13u, octave = fromCSharp / 12, note = fromCSharp % 12;
  return {static_cast<uint8_t>(octave << 4 | (note + note / 3)), 0};
}

std::vector<gen::RegWrite> opmPatchWrites(unsigned c, const FmPatch& p) {
  c &= 7;
  //   0x20+c  R L fb con      0x38+c  pms ams      (see fm/patch.hpp for the operators)
  std::vector<gen::RegWrite> w = {
      {0, static_cast<uint8_t>(0x20 + c), static_cast<uint8_t>(0xC0 | (p.fb & 7) << 3 | (p.alg & 7))},
      {0, static_cast<uint8_t>(0x38 + c), static_cast<uint8_t>((p.fms & 7) << 4 | (p.ams & 3))}};
  for (unsigned s = 0; s < 4; ++s) {
    const FmOperator& o = p.op[s];
    const auto at = [&](unsigned base) { return static_cast<uint8_t>(base + 8 * s + c); };
    w.push_back({0, at(0x40), static_cast<uint8_t>((o.dt & 7) << 4 | (o.mul & 15))});
    w.push_back({0, at(0x60), static_cast<uint8_t>(o.tl & 127)});
    w.push_back({0, at(0x80), static_cast<uint8_t>((o.rs & 3) << 6 | (o.ar & 31))});
    w.push_back({0, at(0xA0), static_cast<uint8_t>((o.am & 1) << 7 | (o.d1r & 31))});
    w.push_back({0, at(0xC0), static_cast<uint8_t>((o.dt2 & 3) << 6 | (o.d2r & 31))});
    w.push_back({0, at(0xE0), static_cast<uint8_t>((o.d1l & 15) << 4 | (o.rr & 15))});
  }
  return w;
}

std::vector<gen::RegWrite> opmLfoWrites(const OpmLfo& l) {
  //   0x18 lfrq   0x19 amd (bit 7 clear), pmd (bit 7 set)   0x1B wf   0x0F ne, nfrq
  return {{0, 0x18, l.lfrq},
          {0, 0x19, static_cast<uint8_t>(l.amd & 0x7F)},
          {0, 0x19, static_cast<uint8_t>(0x80 | (l.pmd & 0x7F))},
          {0, 0x1B, static_cast<uint8_t>(l.wf & 3)},
          {0, 0x0F, static_cast<uint8_t>((l.ne & 1) << 7 | (l.nfrq & 31))}};
}

std::vector<uint8_t> opmPreviewVgm(const FmPatch& patch, ChipType chip, const OpmLfo& lfo, const NoteOptions& options) {
  gen::VgmBuilder b;
  b.clocks({{0x30, kOpmClock | (chip == ChipType::YM2164 ? kYm2164Bit : 0)}});
  auto opm = [&b](uint8_t reg, uint8_t value) { b.raw({0x54, reg, value}); };
  const unsigned c = opmNoteChannel(lfo);
  //   0x08  bits 6..3 C2 M2 C1 M1 keyed, bits 2..0 the channel
  opm(0x08, static_cast<uint8_t>(c));
  for (const gen::RegWrite& w : opmLfoWrites(lfo)) opm(w.reg, w.value);
  for (const gen::RegWrite& w : opmPatchWrites(c, patch)) opm(w.reg, w.value);
  const OpmPitch pitch = opmPitch(options.key);
  opm(static_cast<uint8_t>(0x28 + c), pitch.kc);
  opm(static_cast<uint8_t>(0x30 + c), static_cast<uint8_t>(pitch.kf << 2));
  opm(0x08, static_cast<uint8_t>(0x78 | c));
  waitSamples(b, secondsTo(options.holdSeconds, kVgmRate));
  opm(0x08, static_cast<uint8_t>(c));
  waitSamples(b, secondsTo(options.releaseSeconds, kVgmRate));
  return b.end().build();
}

std::vector<uint8_t> noteLog(const CapturedPatch& c, const NoteOptions& options) {
  switch (c.patch.family) {
    case Family::OPN: return previewVgm(c.patch, options);
    case Family::OPM: return opmPreviewVgm(c.patch, c.chip.type, c.lfo, options);
    case Family::OPL: return oplPreviewVgm(c.patch, options);
    case Family::OPLL: return opllPreviewVgm(c.patch, c.chip.type, c.volume, options);
  }
  return {};
}

namespace {

// A note log's chip: the YM2612 of its 0x2C clock, the YM2413 (VRC7) of
// its 0x10 clock, the YM2151 (YM2164) of its 0x30 clock, or the YMF262 of
// its 0x5C clock; only one of them.
struct NoteChip {
  ChipId chip;
  uint8_t command;  // its write command (the first port's, when the chip has two)
};
std::optional<NoteChip> noteChip(std::span<const uint8_t> log) {
  const uint32_t opn = le32(log.data() + 0x2C), opll = le32(log.data() + 0x10), opl = le32(log.data() + 0x5C),
                 opm = le32(log.data() + 0x30);
  if ((opn != 0) + (opll != 0) + (opl != 0) + (opm != 0) != 1) return std::nullopt;
  if (opn) return NoteChip{kFirstYM2612, 0x52};
  if (opl) return NoteChip{{ChipType::YMF262, 0}, 0x5E};
  if (opm) return NoteChip{{opm & kYm2164Bit ? ChipType::YM2164 : ChipType::YM2151, 0}, 0x54};
  return NoteChip{{opll & kVrc7Bit ? ChipType::VRC7 : ChipType::YM2413, 0}, 0x51};
}

// The key whose pitch is `pitch`, if any.
std::optional<uint8_t> keyOf(FmPitch (*pitchAt)(uint8_t), uint8_t block, uint16_t fnum) {
  for (unsigned k = 0; k < 128; ++k) {
    const FmPitch p = pitchAt(static_cast<uint8_t>(k));
    if (p.block == block && p.fnum == fnum) return static_cast<uint8_t>(k);
  }
  return std::nullopt;
}

}  // namespace

std::optional<NoteLog> readNoteLog(std::span<const uint8_t> log) {
  constexpr size_t kStart = 0x100;  // where the builder puts the commands
  if (log.size() < kStart || std::memcmp(log.data(), "Vgm ", 4) != 0) return std::nullopt;
  const std::optional<NoteChip> chip = noteChip(log);
  if (!chip) return std::nullopt;
  const Family family = familyOf(chip->chip.type);
  const bool opll = family == Family::OPLL, opm = family == Family::OPM;
  OpnRegisters opn(chip->chip);
  OpmRegisters opmRegs(chip->chip);
  OpllRegisters opllRegs(chip->chip);
  OplRegisters oplRegs(chip->chip);
  std::array<uint8_t, 0x100> pitchRegs{};  // the frequency registers as written: port 0
  uint64_t now = 0, keyOnAt = 0, lastWrite = 0;
  int voice = -1;
  size_t at = kStart;
  bool ended = false;
  while (at < log.size() && !ended) {
    const uint8_t code = log[at];
    if (code == 0x66) {
      ended = true;
      ++at;
    } else if (log.size() - at < 3) {
      return std::nullopt;
    } else if (code == 0x61) {
      now += static_cast<uint64_t>(log[at + 1] | log[at + 2] << 8);
      at += 3;
    } else if (code == chip->command || (!opll && !opm && code == chip->command + 1)) {
      const uint8_t port = code == chip->command ? 0 : 1, reg = log[at + 1], value = log[at + 2];
      const uint32_t keyed = opll                    ? opllRegs.write(port, reg, value)
                             : opm                   ? opmRegs.write(port, reg, value)
                             : family == Family::OPL ? oplRegs.write(port, reg, value)
                                                     : opn.write(port, reg, value);
      if (port == 0) pitchRegs[reg] = value;
      if (keyed && voice < 0) voice = __builtin_ctz(keyed), keyOnAt = now;
      lastWrite = now;
      at += 3;
    } else {
      return std::nullopt;
    }
  }
  if (!ended || at != log.size() || voice < 0) return std::nullopt;

  NoteLog note;
  CapturedPatch& c = note.captured;
  c.chip = chip->chip;
  const unsigned v = static_cast<unsigned>(voice);
  std::optional<uint8_t> key;
  if (opll) {
    c.patch = opllRegs.patch(v);
    const KeyOnInfo info = opllRegs.keyOnInfo(v, kOpllClock);
    c.volume = info.volume;
    const uint8_t high = pitchRegs[0x20 + info.channel];
    key = keyOf(opllPitch, (high >> 1) & 7, static_cast<uint16_t>((high & 1) << 8 | pitchRegs[0x10 + info.channel]));
  } else if (opm) {
    c.patch = opmRegs.patch(v);
    opmRegs.describe(c, v);
    const OpmPitch pitch{pitchRegs[0x28 + v], static_cast<uint8_t>(pitchRegs[0x30 + v] >> 2)};
    for (unsigned k = 0; k < 128 && !key; ++k) {
      const OpmPitch p = opmPitch(static_cast<uint8_t>(k));
      if (p.kc == pitch.kc && p.kf == pitch.kf) key = static_cast<uint8_t>(k);
    }
  } else if (family == Family::OPL) {
    c.patch = oplRegs.patch(v);
    const uint8_t channel = oplRegs.keyOnInfo(v, kOpl3Clock).channel, high = pitchRegs[0xB0 + channel];
    key = keyOf(oplPitch, (high >> 2) & 7, static_cast<uint16_t>((high & 3) << 8 | pitchRegs[0xA0 + channel]));
  } else {
    c.patch = opn.patch(v);
    key = keyOf(fmPitch, (pitchRegs[0xA4] >> 3) & 7, static_cast<uint16_t>((pitchRegs[0xA4] & 7) << 8 | pitchRegs[0xA0]));
  }
  if (!key) return std::nullopt;
  note.options.key = *key;
  note.options.holdSeconds = static_cast<double>(lastWrite - keyOnAt) / kVgmRate;
  note.options.releaseSeconds = static_cast<double>(now - lastWrite) / kVgmRate;
  const std::vector<uint8_t> rebuilt = noteLog(c, note.options);
  if (rebuilt.size() != log.size() || !std::equal(rebuilt.begin(), rebuilt.end(), log.begin())) return std::nullopt;
  return note;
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
  // The chip's clock field and its write commands.
  struct Chip {
    size_t clock;
    uint8_t first, last;
    const char* name;
  };
  constexpr Chip kChips[] = {{0x2C, 0x52, 0x53, "YM2612"},
                             {0x10, 0x51, 0x51, "YM2413"},
                             {0x30, 0x54, 0x54, "YM2151"},
                             {0x5C, 0x5E, 0x5F, "YMF262"}};
  if (le32(0x08) < 0x150 || start < 0x40 || start >= log.size()) return "not a note log: its header is not one";
  const Chip* chip = nullptr;
  unsigned clocks = 0;
  for (const Chip& c : kChips)
    if (start > c.clock + 3 && le32(c.clock) != 0) chip = &c, ++clocks;
  if (clocks != 1) return "not a note log: its header is not one";
  for (size_t at = 0x0C; at < start; ++at) {
    const bool field = (at >= chip->clock && at < chip->clock + 4) || (at >= 0x34 && at < 0x38);
    if (!field && log[at] != 0) return std::string("not a note log: its header names more than a ") + chip->name;
  }
  for (size_t at = static_cast<size_t>(start); at < log.size();) {
    const uint8_t code = log[at];
    size_t length = 0;
    if (code == 0x61 || (code >= chip->first && code <= chip->last)) length = 3;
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
