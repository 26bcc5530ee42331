// GEMS patch bank (patch.bnk; the Mega Drive's GEMS driver, OPN2). No
// signature: a 100-byte title, n patches of 80 bytes, then one 4-byte word
// per patch.
//
// FM patch, 80 bytes:
//   0      1   type: 0 FM (1 digital, 2 PSG tone, 3 PSG noise; editors mark
//              an unused slot 0x63)
//   1      1   0
//   2      28  name, zero-terminated
//   30     1   LFO: bit 3 on, bits 2-0 the frequency (chip-wide 0x22)
//   31     1   channel 3 mode (0x27)
//   32     1   0xB0: fb << 3 | alg
//   33     1   0xB4: L R ams - fms
//   34     24  per operator, chip order 1, 3, 2, 4 (the register slots):
//              0x30 0x40 0x50 0x60 0x70 0x80
//   58     8   channel 3 frequencies (kept by the driver, not the patch)
//   66     1   key-on mask, bit k: chip operator k + 1 sounds (as 0x28)
//   67     13  the rest of the driver's fields
// An operator the mask keys off is silent: read as tl 127.
#include <string>

#include "presets/read_bytes.hpp"
#include "presets/readers_classic.hpp"

namespace tonecap {
namespace {

constexpr size_t kTitle = 100, kPatch = 80, kTail = 4;

}  // namespace

ReadResult readGemsBnk(std::span<const uint8_t> bytes) {
  const ByteView v{bytes};
  if (bytes.size() < kTitle + kPatch + kTail || (bytes.size() - kTitle) % (kPatch + kTail) != 0)
    return refused("its size is not a 100-byte title and whole 84-byte patches");
  if (const uint8_t type = bytes[kTitle]; type > 3 && type != 0x63)
    return refused("the first patch has the unknown type " + std::to_string(type));
  const size_t n = (bytes.size() - kTitle) / (kPatch + kTail);
  ReadResult r;
  unsigned other = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t at = kTitle + i * kPatch;
    if (v.u16be(at) != 0) {
      ++other;
      continue;
    }
    const uint8_t* d = &bytes[at];
    FmPatch p;
    p.family = Family::OPN;
    p.ops = 4;
    p.fb = d[32] >> 3 & 7;
    p.alg = d[32] & 7;
    p.ams = d[33] >> 4 & 3;
    p.fms = d[33] & 7;
    for (unsigned s = 0; s < 4; ++s) {
      const uint8_t* o = d + 34 + 6 * s;
      p.op[s] = opnOperator(o[0], o[1], o[2], o[3], o[4], o[5]);
    }
    constexpr unsigned kSlotOfOperator[4] = {0, 2, 1, 3};
    for (unsigned k = 0; k < 4; ++k)
      if (!(d[66] >> k & 1)) p.op[kSlotOfOperator[k]].tl = 127;
    ReadEntry e;
    e.entry = static_cast<uint32_t>(i);
    e.name = fieldName(bytes.subspan(at + 2, 28));
    e.patch = p;
    r.entries.push_back(std::move(e));
  }
  if (other) r.notes.push_back(std::to_string(other) + " patches that are not FM (digital, PSG, unused) skipped");
  return r;
}

}  // namespace tonecap
