// EIF: 29 bytes, a register image of one channel without the 0xB4 byte.
//
//   offset  value
//   0       0xB0  fb << 3 | alg
//   1-28    byte 1 + k = register 0x30 + 4k: rows 0x30..0x90, slots 0-3 in each
#include <algorithm>
#include "presets/register_image.hpp"
#include "presets/presets.hpp"
#include "presets/read_support.hpp"

namespace tonecap {

std::vector<uint8_t> eifBytes(const FmPatch& p) {
  std::vector<uint8_t> b(29, 0);
  b[0] = regB0(p);
  const auto ops = channelOperatorImage(p);
  std::copy(ops.begin(), ops.end(), b.begin() + 1);
  return b;
}

ReadResult readEif(std::span<const uint8_t> bytes) {
  if (bytes.size() != 29) return rd::refused("size " + std::to_string(bytes.size()) + ", not 29");
  ReadEntry e;
  for (size_t s = 0; s < 4; ++s) e.patch.op[s] = operatorFromRegisters(&bytes[1 + s], 4);
  putChannelRegisters(e.patch, bytes[0], 0);
  ReadResult r;
  r.entries.push_back(e);
  return r;
}

}  // namespace tonecap
