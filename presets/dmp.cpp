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
#include "presets/register_image.hpp"
#include "presets/presets.hpp"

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

}  // namespace tonecap
