// VGI: 43 bytes.
//
//   offset     value
//   0          alg
//   1          fb
//   2          ams << 4 | fms
//   3 + 10*s   operator group of slot s (operators 1, 3, 2, 4):
//     +0 mul   +1 signed detune + 3   +2 tl   +3 rs   +4 ar
//     +5 am << 7 | d1r   +6 d2r   +7 rr   +8 d1l   +9 ssg_eg
#include "presets/register_image.hpp"
#include "presets/operator_group.hpp"
#include "presets/presets.hpp"
#include "presets/reader.hpp"

namespace tonecap {

std::vector<uint8_t> vgiBytes(const FmPatch& p) {
  std::vector<uint8_t> b(43, 0);
  b[0] = p.alg;
  b[1] = p.fb;
  b[2] = regB4(p);
  for (size_t s = 0; s < 4; ++s) putOperatorGroup10(&b[3 + 10 * s], p.op[s], AmBit::Stored);
  return b;
}

ReadResult readVgi(std::span<const uint8_t> bytes) {
  if (bytes.size() != 43) return rd::refused("size " + std::to_string(bytes.size()) + ", not 43");
  rd::FieldCheck check;
  ReadEntry e;
  FmPatch& p = e.patch;
  p.alg = check(bytes[0], 7, "alg");
  p.fb = check(bytes[1], 7, "fb");
  p.ams = check(static_cast<uint8_t>(bytes[2] >> 4), 3, "ams");
  p.fms = bytes[2] & 7;
  if (bytes[2] & 0x08) check.fail("fms " + std::to_string(bytes[2] & 15) + " out of range 0-7");
  for (size_t s = 0; s < 4; ++s)
    p.op[s] = getOperatorGroup10(&bytes[3 + 10 * s], AmBit::Stored, check, "operator " + std::to_string(s + 1) + " ");
  if (!check.ok()) return rd::refused(check.error());
  ReadResult r;
  r.notes = std::move(check.notes);
  r.entries.push_back(e);
  return r;
}

}  // namespace tonecap
