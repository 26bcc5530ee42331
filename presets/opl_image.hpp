#pragma once
// Byte forms of an OPL patch that the OPL writers (SBI, OPLI, WOPL, FUI)
// share: an operator's five register bytes, the 0xC0 bytes, and where a
// patch's operators stand in a two-operator pair.
//
//   reg   bit  7    6    5    4    3    2    1    0
//   0x20       am   vib  egt  ksr  [      mul      ]
//   0x40       [ ksl ]   [           tl            ]
//   0x60       [      ar       ]   [       dr      ]
//   0x80       [      sl       ]   [       rr      ]
//   0xE0       0    0    0    0    0    [   ws     ]
//   0xC0       0    0    0    0    [     fb     ]  cnt    (output bits clear)
#include <array>
#include <cstdint>

#include "fm/patch.hpp"

namespace tonecap {

// Registers 0x20, 0x40, 0x60, 0x80 and 0xE0 of one operator.
using OplOperatorBytes = std::array<uint8_t, 5>;

constexpr OplOperatorBytes oplOperatorBytes(const FmOperator& o) {
  return {static_cast<uint8_t>(o.am << 7 | o.vib << 6 | o.egt << 5 | o.ksr << 4 | o.mul),
          static_cast<uint8_t>(o.ksl << 6 | o.tl), static_cast<uint8_t>(o.ar << 4 | o.d1r),
          static_cast<uint8_t>(o.d1l << 4 | o.rr), o.ws};
}

// One channel's two operators and its 0xC0 byte.
struct OplPairBytes {
  OplOperatorBytes modulator{}, carrier{};
  uint8_t c0 = 0;
};

// The single-operator drums play a carrier slot (snare, cymbal) or a
// modulator slot (hi-hat, tom): the bank formats keep the operator there.
constexpr bool onCarrierSlot(Rhythm r) { return r == Rhythm::SD || r == Rhythm::CYM; }

// Pair 0 (the first channel) or 1 (a four-operator patch's second channel)
// of a patch. For four operators alg is the first channel's cnt times 2
// plus the second's; the second channel's feedback is 0. A single-operator
// drum stands alone in its slot of pair 0, with fb and cnt 0.
constexpr OplPairBytes oplPair(const FmPatch& p, unsigned pair) {
  OplPairBytes b;
  if (p.ops == 1) {
    if (pair == 0) (onCarrierSlot(p.rhythm) ? b.carrier : b.modulator) = oplOperatorBytes(p.op[0]);
    return b;
  }
  if (pair == 1 && p.ops != 4) return b;
  b.modulator = oplOperatorBytes(p.op[2 * pair]);
  b.carrier = oplOperatorBytes(p.op[2 * pair + 1]);
  if (p.ops == 4)
    b.c0 = pair == 0 ? static_cast<uint8_t>(p.fb << 1 | (p.alg >> 1 & 1)) : static_cast<uint8_t>(p.alg & 1);
  else
    b.c0 = static_cast<uint8_t>(p.fb << 1 | (p.alg & 1));
  return b;
}

// The drum numbers of AdLib's rhythm voices (SBI and the bank editors):
// 6 bass drum, 7 snare, 8 tom, 9 cymbal, 10 hi-hat; 0 for a melodic patch.
constexpr uint8_t adlibDrumVoice(Rhythm r) { return r == Rhythm::None ? 0 : static_cast<uint8_t>(5 + static_cast<unsigned>(r)); }

// An operator from its registers 0x20, 0x40, 0x60, 0x80 and 0xE0 (OPL3
// waveforms: 3 bits of 0xE0).
constexpr FmOperator oplOperatorFromBytes(uint8_t r20, uint8_t r40, uint8_t r60, uint8_t r80, uint8_t rE0) {
  FmOperator o;
  o.am = r20 >> 7, o.vib = r20 >> 6 & 1, o.egt = r20 >> 5 & 1, o.ksr = r20 >> 4 & 1, o.mul = r20 & 15;
  o.ksl = r40 >> 6, o.tl = r40 & 63;
  o.ar = r60 >> 4, o.d1r = r60 & 15;
  o.d1l = r80 >> 4, o.rr = r80 & 15;
  o.ws = rE0 & 7;
  return o;
}

// A patch from one or two channels' operators and 0xC0 bytes, the inverse
// of oplPair: two operators (modulator, carrier) with fb and cnt of `c0`;
// four with the second pair and its cnt; a rhythm drum other than the bass
// drum keeps the operator of the slot it plays (oplPair's).
inline FmPatch oplPatchFromPairs(const OplPairBytes& first, const OplPairBytes* second, Rhythm rhythm) {
  auto op = [](const OplOperatorBytes& b) { return oplOperatorFromBytes(b[0], b[1], b[2], b[3], b[4]); };
  FmPatch p;
  p.family = Family::OPL;
  p.rhythm = rhythm;
  if (rhythm != Rhythm::None && rhythm != Rhythm::BD) {
    p.ops = 1;
    p.op[0] = op(onCarrierSlot(rhythm) ? first.carrier : first.modulator);
    return p;
  }
  p.fb = first.c0 >> 1 & 7;
  p.op[0] = op(first.modulator);
  p.op[1] = op(first.carrier);
  if (second) {
    p.ops = 4;
    p.alg = static_cast<uint8_t>((first.c0 & 1) << 1 | (second->c0 & 1));
    p.op[2] = op(second->modulator);
    p.op[3] = op(second->carrier);
  } else {
    p.ops = 2;
    p.alg = first.c0 & 1;
  }
  return p;
}

}  // namespace tonecap
