// TFI: 42 bytes; no AMS/FMS byte and no AM bit.
//
//   offset     value
//   0          alg
//   1          fb
//   2 + 10*s   operator group of slot s (operators 1, 3, 2, 4):
//     +0 mul   +1 signed detune + 3   +2 tl   +3 rs   +4 ar
//     +5 d1r   +6 d2r   +7 rr   +8 d1l   +9 ssg_eg
#include "presets/register_image.hpp"
#include "presets/operator_group.hpp"
#include "presets/presets.hpp"
#include "presets/reader.hpp"

namespace tonecap {

std::vector<uint8_t> tfiBytes(const FmPatch& p) {
  std::vector<uint8_t> b(42, 0);
  b[0] = p.alg;
  b[1] = p.fb;
  for (size_t s = 0; s < 4; ++s) putOperatorGroup10(&b[2 + 10 * s], p.op[s], AmBit::Dropped);
  return b;
}

ReadResult readTfi(std::span<const uint8_t> bytes) {
  if (bytes.size() != 42) return rd::refused("size " + std::to_string(bytes.size()) + ", not 42");
  rd::FieldCheck check;
  ReadEntry e;
  FmPatch& p = e.patch;
  p.alg = check(bytes[0], 7, "alg");
  p.fb = check(bytes[1], 7, "fb");
  for (size_t s = 0; s < 4; ++s)
    p.op[s] = getOperatorGroup10(&bytes[2 + 10 * s], AmBit::Dropped, check, "operator " + std::to_string(s + 1) + " ");
  if (!check.ok()) return rd::refused(check.error());
  ReadResult r;
  r.notes = std::move(check.notes);
  r.entries.push_back(e);
  return r;
}

}  // namespace tonecap
