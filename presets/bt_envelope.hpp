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
#include <algorithm>
#include <cstddef>
#include <string>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fm/patch.hpp"
#include "presets/read_support.hpp"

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

// The patch of the 25 envelope bytes.
inline FmPatch getBtEnvelope(const uint8_t* b) {
  FmPatch p;
  p.alg = b[0] >> 4 & 7, p.fb = b[0] & 7;
  for (size_t n = 0; n < 4; ++n) {
    const uint8_t* g = b + 1 + 6 * n;
    FmOperator& o = p.op[kBtOperatorSlots[n]];
    o.ar = g[0] & 31;
    o.rs = g[1] >> 5 & 3, o.d1r = g[1] & 31;
    o.dt = g[2] >> 5, o.d2r = g[2] & 31;
    o.d1l = g[3] >> 4, o.rr = g[3] & 15;
    o.tl = g[4] & 127;
    o.ssg_eg = (g[5] & 0x80) ? 0 : static_cast<uint8_t>(8 | (g[5] >> 4 & 7));
    o.mul = g[5] & 15;
  }
  return p;
}

// The 3 LFO bytes into a patch: fms, ams and the am bits.
inline void getBtLfo(FmPatch& p, const uint8_t* b) {
  p.fms = b[0] & 7;
  p.ams = b[1] & 3;
  for (size_t n = 0; n < 4; ++n) p.op[kBtOperatorSlots[n]].am = b[1] >> (4 + n) & 1;
}

namespace bt {
// The length of a property block's offset field, by subsection: one byte for
// the FM envelopes and LFOs, four for ADPCM samples, two for every sequence;
// 0 for a subsection this reader does not know.
inline size_t offsetBytes(uint8_t subsection) {
  if (subsection <= 0x01) return 1;
  if (subsection == 0x40) return 4;
  if ((subsection >= 0x02 && subsection <= 0x2A) || (subsection >= 0x30 && subsection <= 0x34) ||
      (subsection >= 0x41 && subsection <= 0x44))
    return 2;
  return 0;
}
}  // namespace bt

namespace bt {

// A section's head: its tag and an offset to its end counted from the
// offset field; the end, within `limit`, or 0 when the tag or the end is wrong.
inline size_t sectionEnd(rd::Cursor& in, std::string_view tag, size_t limit) {
  const auto t = in.take(tag.size());
  const size_t at = in.pos();
  const uint32_t offset = in.le32();
  if (!in.ok() || !std::equal(tag.begin(), tag.end(), t.begin()) || offset < 4 || offset > limit - at) return 0;
  return at + offset;
}

// The file's head: signature, the offset to its end, the version (BCD).
// Returns the version, or an error.
inline std::string readHead(rd::Cursor& in, std::span<const uint8_t> bytes, std::string_view magic, uint32_t& version) {
  if (!rd::startsWith(bytes, magic)) return "no BambooTracker signature";
  in.skip(magic.size());
  const size_t at = in.pos();
  const uint32_t eof = in.le32();
  version = in.le32();
  if (!in.ok()) return "the header runs past the end of the file";
  if (uint64_t{at} + eof != bytes.size())
    return "end-of-file offset " + std::to_string(eof) + " does not meet the file's size " + std::to_string(bytes.size());
  return {};
}

inline std::string versionText(uint32_t bcd) {
  return std::to_string(bcd >> 16 & 0xFF) + "." + std::to_string(bcd >> 8 & 0xFF) + "." + std::to_string(bcd & 0xFF);
}

}  // namespace bt

}  // namespace tonecap
