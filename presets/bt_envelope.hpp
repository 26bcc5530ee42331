#pragma once
// What BambooTracker's instrument (BTI) and bank (BTB) files share: the FM
// envelope and LFO blocks, and the little-endian fields and tags they are
// written with.
//
// Envelope: alg << 4 | fb, then 6 bytes for operators 1, 2, 3, 4 in that
// order (slots 0, 2, 1, 3):
//
//   byte  bit  7    6    5    4    3    2    1    0
//   +0         0    0    on=1 [         ar        ]
//   +1         0    [ rs  ]   [        d1r        ]
//   +2         [   dt     ]   [        d2r        ]
//   +3         [      d1l     ]  [       rr       ]
//   +4         0    [              tl              ]
//   +5         off  [shape (ssg_eg & 7)] [  mul    ]     off = 1: SSG-EG disabled
//
// LFO: frequency << 4 | fms (frequency 0: the chip's LFO register is not
// kept), then am(op 4) << 7 | am(op 3) << 6 | am(op 2) << 5 | am(op 1) << 4 |
// ams, then the start delay: 0. dt is the chip's detune code.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fm/patch.hpp"

namespace tonecap {

namespace bt {
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// An offset field written as 0 and filled in once its end is known.
inline void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void putText(std::vector<uint8_t>& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
}  // namespace bt

// Operators 1, 2, 3, 4 as slots.
inline constexpr size_t kBtOperatorSlots[4] = {0, 2, 1, 3};

// The 25 envelope bytes: alg/fb and the four operators.
inline void putBtEnvelope(std::vector<uint8_t>& b, const FmPatch& p) {
  b.push_back(static_cast<uint8_t>(p.alg << 4 | p.fb));
  for (size_t s : kBtOperatorSlots) {
    const FmOperator& o = p.op[s];
    b.push_back(static_cast<uint8_t>(0x20 | o.ar));
    b.push_back(static_cast<uint8_t>(o.rs << 5 | o.d1r));
    b.push_back(static_cast<uint8_t>(o.dt << 5 | o.d2r));
    b.push_back(static_cast<uint8_t>(o.d1l << 4 | o.rr));
    b.push_back(o.tl);
    const uint8_t ssg = (o.ssg_eg & 8) ? static_cast<uint8_t>((o.ssg_eg & 7) << 4) : 0x80;
    b.push_back(static_cast<uint8_t>(ssg | o.mul));
  }
}

// Whether the patch uses the LFO: any of fms, ams or an am bit.
inline bool usesBtLfo(const FmPatch& p) {
  bool am = false;
  for (const FmOperator& o : p.op) am = am || o.am;
  return p.fms || p.ams || am;
}

// The 3 LFO bytes.
inline void putBtLfo(std::vector<uint8_t>& b, const FmPatch& p) {
  uint8_t amBits = 0;
  for (size_t n = 0; n < 4; ++n) amBits |= static_cast<uint8_t>(p.op[kBtOperatorSlots[n]].am << (4 + n));
  b.push_back(p.fms);
  b.push_back(static_cast<uint8_t>(amBits | p.ams));
  b.push_back(0);
}

}  // namespace tonecap
