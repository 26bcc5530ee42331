#pragma once
// The ten-byte operator group that VGI and TFI share:
//
//   +0 mul   +1 signed detune + 3   +2 tl   +3 rs   +4 ar
//   +5 d1r (VGI: am << 7 | d1r)   +6 d2r   +7 rr   +8 d1l   +9 ssg_eg
//
// Release rate comes before decay level, unlike the register order.
#include <cstdint>
#include <string_view>

#include "presets/read_support.hpp"
#include "presets/register_image.hpp"

namespace tonecap {

enum class AmBit { Stored, Dropped };

inline void putOperatorGroup10(uint8_t* g, const FmOperator& o, AmBit am) {
  g[0] = o.mul;
  g[1] = detuneOffset(o);
  g[2] = o.tl;
  g[3] = o.rs;
  g[4] = o.ar;
  g[5] = am == AmBit::Stored ? static_cast<uint8_t>(o.am << 7 | o.d1r) : o.d1r;
  g[6] = o.d2r;
  g[7] = o.rr;
  g[8] = o.d1l;
  g[9] = o.ssg_eg;
}

// The operator of a group, each value checked against its field's range.
inline FmOperator getOperatorGroup10(const uint8_t* g, AmBit am, rd::FieldCheck& check, std::string_view where) {
  FmOperator o;
  o.mul = check.masked(g[0], 15, "mul", where);  // some editors leave bits above the chip's four
  o.dt = detuneFromOffset(check(g[1], 7, "dt", where));
  o.tl = check(g[2], 127, "tl", where);
  o.rs = check(g[3], 3, "rs", where);
  o.ar = check(g[4], 31, "ar", where);
  const uint8_t d1r = am == AmBit::Stored ? static_cast<uint8_t>(g[5] & 0x7F) : g[5];
  if (am == AmBit::Stored) o.am = g[5] >> 7;
  o.d1r = check(d1r, 31, "d1r", where);
  o.d2r = check(g[6], 31, "d2r", where);
  o.rr = check(g[7], 15, "rr", where);
  o.d1l = check(g[8], 15, "d1l", where);
  o.ssg_eg = check(g[9], 15, "ssg_eg", where);
  return o;
}

}  // namespace tonecap
