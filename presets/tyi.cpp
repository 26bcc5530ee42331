// TYI: 32 bytes, a register image of one channel.
//
//   offset  value
//   0-27    byte k = register 0x30 + 4k: rows 0x30..0x90, slots 0-3 in each
//   28      0xB0  fb << 3 | alg
//   29      0xB4  ams << 4 | fms (output bits clear)
//   30-31   "YI"
#include <algorithm>
#include "presets/register_image.hpp"
#include "presets/presets.hpp"
#include "presets/read_support.hpp"

namespace tonecap {

std::vector<uint8_t> tyiBytes(const FmPatch& p) {
  std::vector<uint8_t> b(32, 0);
  const auto ops = channelOperatorImage(p);
  std::copy(ops.begin(), ops.end(), b.begin());
  b[28] = regB0(p);
  b[29] = regB4(p);
  b[30] = 'Y';
  b[31] = 'I';
  return b;
}

bool sniffTyi(std::span<const uint8_t> bytes) { return bytes.size() == 32 && rd::startsWith(bytes, "YI", 30); }

ReadResult readTyi(std::span<const uint8_t> bytes) {
  if (bytes.size() != 32) return rd::refused("size " + std::to_string(bytes.size()) + ", not 32");
  if (!sniffTyi(bytes)) return rd::refused("no \"YI\" at its end");
  ReadEntry e;
  for (size_t s = 0; s < 4; ++s) e.patch.op[s] = operatorFromRegisters(&bytes[s], 4);
  putChannelRegisters(e.patch, bytes[28], bytes[29]);
  ReadResult r;
  r.entries.push_back(e);
  return r;
}

}  // namespace tonecap
