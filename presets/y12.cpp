// Y12: 128 bytes; every byte not listed is 0.
//
//   offset         value
//   0x10*s + 0..6  registers 0x30, 0x40, ..., 0x90 of slot s (operators 1, 3, 2, 4)
//   0x40           alg
//   0x41           fb
//   0x50-0x5F      instrument name (Gens KMod's dumps; the reader takes it): empty
//   0x60-0x7F      text: "Tonecap", zero-filled
#include <algorithm>
#include "presets/register_image.hpp"
#include "presets/presets.hpp"
#include "presets/read_support.hpp"

namespace tonecap {

std::vector<uint8_t> y12Bytes(const FmPatch& p) {
  std::vector<uint8_t> b(128, 0);
  for (size_t s = 0; s < 4; ++s) {
    const auto img = operatorImage(p.op[s]);
    std::copy(img.reg.begin(), img.reg.end(), b.begin() + 0x10 * s);
  }
  b[0x40] = p.alg;
  b[0x41] = p.fb;
  constexpr std::string_view kText = "Tonecap";
  std::copy(kText.begin(), kText.end(), b.begin() + 0x60);
  return b;
}

ReadResult readY12(std::span<const uint8_t> bytes) {
  if (bytes.size() != 128) return rd::refused("size " + std::to_string(bytes.size()) + ", not 128");
  rd::FieldCheck check;
  ReadEntry e;
  for (size_t s = 0; s < 4; ++s) e.patch.op[s] = operatorFromRegisters(&bytes[0x10 * s], 1);
  e.patch.alg = check(bytes[0x40], 7, "alg");
  e.patch.fb = check(bytes[0x41], 7, "fb");
  if (!check.ok()) return rd::refused(check.error());
  e.name = rd::nameText(bytes, 0x50, 16);  // Gens KMod's instrument name; 0x60 the dumper's, 0x70 the game's
  ReadResult r;
  r.entries.push_back(e);
  return r;
}

}  // namespace tonecap
