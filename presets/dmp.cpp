// DMP: 51 bytes, one parameter per byte, in two versions.
//
//   offset     value
//   0-2        version 7:  0x07 0x01 0x01  (file version, FM instrument, four operators)
//              version 11: 0x0B system 0x01 (file version, system, FM instrument);
//                          system 0x02 Genesis (OPN), 0x08 arcade YM2151 (OPM)
//   3          fms
//   4          fb
//   5          alg
//   6          ams
//   7 + 11*s   operator group of slot s (operators 1, 3, 2, 4):
//     +0 mul  +1 tl  +2 ar  +3 d1r  +4 d1l  +5 rr  +6 am  +7 rs
//     +8 signed detune + 3 (version 11: dt2 << 4 | signed detune + 3)  +9 d2r  +10 ssg_eg
//
// OPLL (version 11 only): system 0x03 (the Master System's YM2413) or 0x06
// (the NES's VRC7), FM; byte 3 holds dc, byte 6 dm, alg 0; the modulator and
// the carrier are groups 0 and 1 (2 and 3 are 0):
//     +0 mul  +1 tl (the carrier's: the volume)  +2 ar  +3 dr  +4 sl  +5 rr  +6 am  +7 ksr
//     +8 vib (group 0: preset << 4 | vib)  +9 ksl, read as on or off  +10 egt << 3
// The readers know no drums and no KSL above 1: the registry leaves those
// patches out (presets/format.hpp). Furnace's loadDMP reads the modulator's
// vib as "that byte is not 0", so a ROM voice (preset set) reads back with
// vib 1 whatever its ROM holds; the chip plays the ROM's own fields then.
#include <algorithm>

#include "presets/register_image.hpp"
#include "presets/presets.hpp"
#include "presets/read_support.hpp"

namespace tonecap {

namespace {

constexpr uint8_t kSystemGenesis = 0x02;
constexpr uint8_t kSystemArcade = 0x08;
constexpr uint8_t kSystemSmsOpll = 0x03;
constexpr uint8_t kSystemNesVrc7 = 0x06;

std::vector<uint8_t> dmpImage(const FmPatch& p, uint8_t version) {
  std::vector<uint8_t> b(51, 0);
  b[0] = version;
  if (version >= 11) {
    b[1] = p.family == Family::OPM ? kSystemArcade : kSystemGenesis;
    b[2] = 0x01;  // FM
  } else {
    b[1] = 0x01;  // FM
    b[2] = 0x01;  // four operators
  }
  b[3] = p.fms;
  b[4] = p.fb;
  b[5] = p.alg;
  b[6] = p.ams;
  for (size_t s = 0; s < 4; ++s) {
    const FmOperator& o = p.op[s];
    uint8_t* g = &b[7 + 11 * s];
    g[0] = o.mul;
    g[1] = o.tl;
    g[2] = o.ar;
    g[3] = o.d1r;
    g[4] = o.d1l;
    g[5] = o.rr;
    g[6] = o.am;
    g[7] = o.rs;
    g[8] = version >= 11 ? static_cast<uint8_t>(o.dt2 << 4 | detuneOffset(o)) : detuneOffset(o);
    g[9] = o.d2r;
    g[10] = o.ssg_eg;
  }
  return b;
}

}  // namespace

std::vector<uint8_t> dmpOpllBytes(const CapturedPatch& c) {
  const FmPatch& p = c.patch;
  std::vector<uint8_t> b(51, 0);
  b[0] = 11;
  b[1] = c.chip.type == ChipType::VRC7 ? kSystemNesVrc7 : kSystemSmsOpll;
  b[2] = 0x01;  // FM
  b[3] = p.dc;
  b[4] = p.fb;
  b[6] = p.dm;
  for (size_t s = 0; s < 2; ++s) {
    const FmOperator& o = p.op[s];
    uint8_t* g = &b[7 + 11 * s];
    g[0] = o.mul;
    g[1] = s == 1 ? c.volume : o.tl;
    g[2] = o.ar;
    g[3] = o.d1r;
    g[4] = o.d1l;
    g[5] = o.rr;
    g[6] = o.am;
    g[7] = o.ksr;
    g[8] = static_cast<uint8_t>((s == 0 ? p.preset << 4 : 0) | o.vib);
    g[9] = o.ksl;
    g[10] = static_cast<uint8_t>(o.egt << 3);
  }
  return b;
}

std::vector<uint8_t> dmpBytes(const FmPatch& p) { return dmpImage(p, 7); }
std::vector<uint8_t> dmp11Bytes(const FmPatch& p) { return dmpImage(p, 11); }

namespace {

// DefleMask's systems and the family and chip each of their FM instruments is for.
struct DmpSystem {
  uint8_t code;
  std::string_view name;
  Family family;
  ChipType chip;
};
constexpr DmpSystem kDmpSystems[] = {
    {0x02, "Genesis", Family::OPN, ChipType::YM2612},   {0x08, "YM2151", Family::OPM, ChipType::YM2151},
    {0x09, "Neo Geo", Family::OPN, ChipType::YM2610},   {0x03, "SMS (YM2413)", Family::OPLL, ChipType::YM2413},
    {0x06, "NES (VRC7)", Family::OPLL, ChipType::VRC7},
};

}  // namespace

// Every DMP version DefleMask wrote:
//   version 11 (0x0B)   version, system, mode (1 FM), then the FM block
//   versions 2-10       version, mode, [versions below 10: a byte the files of
//                       51 bytes hold and whose 0 means two operators], then the block
//   versions 0-1        version, [a byte, 0 four operators], then the block
//                       without fms
// FM block: [fms] fb alg [ams], then four (or two) operator groups of 11 bytes.
ReadResult readDmp(std::span<const uint8_t> bytes) {
  rd::Cursor in(bytes);
  const uint8_t version = in.u8();
  if (!in.ok()) return rd::refused("empty");
  if (version > 11) return rd::refused("version " + std::to_string(version) + " unknown (at most 11)");
  const DmpSystem* system = &kDmpSystems[0];
  if (version >= 11) {
    const uint8_t code = in.u8();
    system = nullptr;
    for (const DmpSystem& s : kDmpSystems)
      if (s.code == code) system = &s;
    if (!system) {
      if (code == 0x01) return rd::refused("a YMU759 instrument: no FM family of the tool");
      return rd::refused("system " + std::to_string(code) + " has no FM instruments");
    }
  }
  if (version > 1 && in.u8() == 0) return rd::refused("a standard (non-FM) instrument");
  unsigned ops = 4;
  if (version < 10 && version > 1) {
    const uint8_t b = in.u8();
    if (bytes.size() != 51 && b == 0) ops = 2;
  } else if (version <= 1) {
    const uint8_t b = in.u8();
    if (bytes.size() != 49 && b != 0) ops = 2;
  }
  if (ops == 2 && system->family != Family::OPLL) return rd::refused("two-operator instrument of an OPN system");
  rd::FieldCheck check;
  ReadEntry e;
  FmPatch& p = e.patch;
  p.family = system->family;
  e.chip = system->chip;
  const bool opll = system->family == Family::OPLL;
  p.ops = opll ? 2 : 4;
  const uint8_t fms = version > 1 ? in.u8() : 0;
  p.fb = check(in.u8(), 7, "fb");
  p.alg = check(in.u8(), opll ? 0 : 7, "alg");  // OPLL: 0, unused
  const uint8_t ams = in.u8();
  if (opll) {
    p.dc = check(fms, 1, "dc");
    p.dm = check(ams, 1, "dm");
  } else {
    p.fms = check(fms, 7, "fms");
    p.ams = check(ams, 3, "ams");
  }
  const size_t groups = opll ? 4 : ops;  // an OPLL file holds four groups, the last two 0
  if (!in.has(11 * groups)) return rd::refused("size " + std::to_string(bytes.size()) + ": the operators run past the end");
  for (size_t s = 0; s < groups; ++s) {
    const auto g = in.take(11);
    const std::string where = "operator " + std::to_string(s + 1) + " ";
    if (opll && s >= 2) continue;
    FmOperator& o = p.op[s];
    // Some editors leave OPLL rates on the OPN's 0-31 scale: the chip takes
    // their low four bits.
    o.mul = check.masked(g[0], 15, "mul", where);
    o.ar = opll ? check.masked(g[2], 15, "ar", where) : check(g[2], 31, "ar", where);
    o.d1r = opll ? check.masked(g[3], 15, "d1r", where) : check(g[3], 31, "d1r", where);
    o.d1l = check(g[4], 15, "d1l", where);
    o.rr = check(g[5], 15, "rr", where);
    o.am = check(g[6], 1, "am", where);
    if (opll) {
      // +7 ksr  +8 vib (group 0: preset << 4 | vib)  +9 ksl  +10 egt << 3
      if (s == 1) {
        e.volume = check(g[1], 15, "volume", where);
      } else {
        o.tl = check(g[1], 63, "tl", where);
      }
      o.ksr = g[7] ? 1 : 0;
      o.vib = g[8] & 1;
      if (s == 0) p.preset = g[8] >> 4;
      o.ksl = check(g[9], 3, "ksl", where);
      o.egt = (g[10] & 8) ? 1 : 0;
    } else {
      o.tl = check(g[1], 127, "tl", where);
      o.rs = check(g[7], 3, "rs", where);
      const uint8_t dt = check(static_cast<uint8_t>(g[8] & 15), 7, "dt", where);
      o.dt = detuneFromOffset(dt);
      o.dt2 = version >= 11 && p.family == Family::OPM ? check(g[8] >> 4, 3, "dt2", where) : 0;
      o.d2r = check(g[9], 31, "d2r", where);
      o.ssg_eg = check(g[10], 15, "ssg_eg", where);
    }
  }
  if (!check.ok()) return rd::refused(check.error());
  ReadResult r;
  r.notes = std::move(check.notes);
  // DefleMask's readers stop after the operators: what follows is passed over.
  if (in.left()) r.notes.push_back(std::to_string(in.left()) + " byte(s) after the instrument passed over");
  r.detail = rd::versionText(version) + (version >= 11 ? ", " + std::string(system->name) : "");
  r.entries.push_back(e);
  return r;
}

}  // namespace tonecap
