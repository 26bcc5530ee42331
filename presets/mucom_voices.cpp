// MUCOM88 voice file (voice.dat), 8192 bytes: 256 OPN voices of 32 bytes.
//
//   0      1   unused
//   1      24  per register row 0x30 0x40 0x50 0x60 0x70 0x80, the four
//              operators in register order (chip operators 1, 3, 2, 4)
//   25     1   0xB0: fb << 3 | alg
//   26     6   name, space-padded
// A voice of 32 zero bytes is an empty slot.
#include <algorithm>
#include <string>

#include "presets/read_bytes.hpp"
#include "presets/readers_classic.hpp"

namespace tonecap {

ReadResult readMucomVoices(std::span<const uint8_t> bytes) {
  if (bytes.size() != 8192) return refused("is " + std::to_string(bytes.size()) + " bytes, not the 8192 of 256 voices");
  ReadResult r;
  for (uint32_t i = 0; i < bytes.size() / 32; ++i) {
    const uint8_t* d = &bytes[32 * i];
    if (std::all_of(d, d + 32, [](uint8_t b) { return b == 0; })) continue;
    ReadEntry e;
    e.entry = i;
    e.name = fieldName(std::span<const uint8_t>(d + 26, 6));
    e.patch = opnRowsPatch(d + 1);
    r.entries.push_back(std::move(e));
  }
  return r;
}

}  // namespace tonecap
