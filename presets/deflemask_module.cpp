// DefleMask module (.dmf), format versions 19-27 (0x13-0x1B), as far as its
// instruments; the file is a zlib stream (plain from ".DelekDefleMask.").
// The layout as Furnace's loader reads it (src/engine/fileOps/dmf.cpp):
//
//   16 ".DelekDefleMask."  1 version  1 system
//   the name and the author (1-byte length, then the text)
//   2 highlights, 1 time base, 2 tick times, 1 frames mode, 1 custom Hz on,
//   3 custom Hz, 4 rows per pattern (1 before version 24), 1 matrix rows
//   the pattern matrix: per channel, per row 1 byte (and, from version 25,
//     the pattern's name: 1-byte length, text)
//   1 instruments, then each: its name (1-byte length, text), 1 mode (1 FM)
//     FM:  alg fb fms ams, then 4 operators of 12 bytes:
//          am ar dr mult rr sl tl dt2 rs dt d2r ssg (dt an offset, 3 none)
//     STD: the volume, arpeggio, duty and wave macros: 1 length, 4 bytes
//          per step, 1 loop when the length is not 0; the arpeggio adds
//          1 mode byte
// Operators stand in slot order. Systems: Genesis (0x02, 10 channels;
// 0x42 with the extended channel 3, 13), the arcade YM2151 (0x08, 13) and
// the Neo Geo (0x09, 13; 0x49, 16).
#include <string>
#include <vector>

#include "presets/furnace_ins.hpp"
#include "presets/module_unpack.hpp"
#include "presets/read_bytes.hpp"
#include "presets/readers_modules.hpp"
#include "presets/register_image.hpp"

namespace tonecap {
namespace {

constexpr std::string_view kMagic = ".DelekDefleMask.";

struct System {
  uint8_t id;
  uint8_t channels;
  Family family;
};
constexpr System kSystems[] = {{0x02, 10, Family::OPN}, {0x42, 13, Family::OPN}, {0x08, 13, Family::OPM},
                               {0x09, 13, Family::OPN}, {0x49, 16, Family::OPN}};

// Reads over the file; any read past the end makes `ok` false.
struct Walk {
  const ByteView& v;
  size_t at;
  bool ok = true;
  uint8_t u8() {
    if (!v.has(at, 1)) {
      ok = false;
      return 0;
    }
    return v.u8(at++);
  }
  void skip(size_t n) {
    if (!v.has(at, n)) ok = false;
    else at += n;
  }
  std::string text() {
    const uint8_t n = u8();
    if (!ok || !v.has(at, n)) {
      ok = false;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(&v.b[at]), n);
    at += n;
    return s;
  }
};

}  // namespace

bool sniffDefleMaskModule(std::span<const uint8_t> head) { return ByteView{head}.startsWith(0, kMagic); }

ReadResult readDefleMaskModule(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> unpacked;
  if (!sniffDefleMaskModule(bytes)) {
    std::string why;
    if (!unpackModule(bytes, unpacked, why)) return refused("not a DefleMask module: " + why);
    bytes = unpacked;
    if (!sniffDefleMaskModule(bytes)) return refused("no \".DelekDefleMask.\" signature");
  }
  const ByteView v{bytes};
  Walk w{v, 16};
  const uint8_t version = w.u8(), systemId = w.u8();
  if (!w.ok) return refused("the module header is cut short");
  if (version < 0x13 || version > 0x1B)
    return refused("format version " + std::to_string(version) + " (read: 19-27)");
  const System* system = nullptr;
  for (const System& s : kSystems)
    if (s.id == systemId) system = &s;
  if (!system) return refused("system " + std::to_string(systemId) + " has no OPN or OPM instruments");
  w.text();
  w.text();
  w.skip(2 + 1 + 2 + 1 + 1 + 3);
  w.skip(version >= 0x18 ? 4 : 1);
  const uint8_t rows = w.u8();
  for (unsigned c = 0; c < system->channels && w.ok; ++c)
    for (unsigned r = 0; r < rows && w.ok; ++r) {
      w.skip(1);
      if (version > 0x18) w.text();
    }
  const uint8_t count = w.u8();
  if (!w.ok) return refused("the pattern matrix runs past the end of the file");
  ReadResult r;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string name = w.text();
    const uint8_t mode = w.u8();
    if (!w.ok) return refused("instrument " + std::to_string(i) + " runs past the end of the file");
    if (mode == 0) {
      for (int m = 0; m < 4 && w.ok; ++m) {
        const uint8_t steps = w.u8();
        w.skip(4 * size_t{steps});
        if (steps) w.skip(1);
        if (m == 1) w.skip(1);  // the arpeggio's mode
      }
      if (!w.ok) return refused("instrument " + std::to_string(i) + " runs past the end of the file");
      continue;
    }
    if (mode != 1) return refused("instrument " + std::to_string(i) + " has the unknown mode " + std::to_string(mode));
    if (!v.has(w.at, 4 + 4 * 12)) return refused("instrument " + std::to_string(i) + " runs past the end of the file");
    const uint8_t* d = &bytes[w.at];
    w.at += 4 + 4 * 12;
    ReadEntry e;
    e.entry = i;
    e.name = toUtf8(name, CodePage::Cp437);
    FmPatch& p = e.patch;
    p.family = system->family;
    p.ops = 4;
    p.alg = d[0] & 7;
    p.fb = d[1] & 7;
    p.fms = d[2] & 7;
    p.ams = d[3] & 3;
    for (unsigned s = 0; s < 4; ++s) {
      const uint8_t* o = d + 4 + 12 * s;
      FmOperator& op = p.op[s];
      op.am = o[0] & 1;
      op.ar = o[1] & 31;
      op.d1r = o[2] & 31;
      op.mul = o[3] & 15;
      op.rr = o[4] & 15;
      op.d1l = o[5] & 15;
      op.tl = o[6] & 127;
      if (p.family == Family::OPM) op.dt2 = o[7] & 3;
      op.rs = o[8] & 3;
      op.dt = detuneFromOffset(o[9] & 7);
      op.d2r = o[10] & 31;
      if (p.family == Family::OPN) op.ssg_eg = o[11] & 15;
    }
    r.entries.push_back(std::move(e));
  }
  return r;
}

}  // namespace tonecap
