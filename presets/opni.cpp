// OPNI: one instrument, version 2, 79 bytes.
//
//   offset  size  value
//   0       11    "WOPN2-IN2T" and a zero byte
//   11      2     version, little-endian: 2
//   13      1     0: melodic (1 would be percussion)
//   14      65    the instrument entry (presets/wopn.hpp), without sounding times
//
// The file has no chip field; a WOPN bank has one for all its instruments.
#include <algorithm>
#include <cstdint>

#include "presets/register_image.hpp"
#include "presets/name_field.hpp"
#include "presets/presets.hpp"
#include "presets/wopn.hpp"
#include "presets/read_support.hpp"

namespace tonecap {

void putWopnEntry(uint8_t* e, const FmPatch& p, std::string_view name) {
  putNameField(e, 32, name);
  e[32] = 0;  // note offset, big-endian
  e[33] = 0;
  e[34] = 0;  // percussion key
  e[35] = regB0(p);
  e[36] = regB4(p);
  for (size_t s = 0; s < 4; ++s) {
    const OperatorImage img = operatorImage(p.op[s]);
    std::copy(img.reg.begin(), img.reg.end(), e + 37 + 7 * s);
  }
}

std::vector<uint8_t> opniBytes(const FmPatch& p, std::string_view name) {
  static constexpr char kMagic[11] = "WOPN2-IN2T";  // with its zero byte
  std::vector<uint8_t> b(14 + kWopnEntrySize, 0);
  std::copy(kMagic, kMagic + 11, b.begin());
  b[11] = 2;  // version, little-endian
  b[12] = 0;
  b[13] = 0;  // melodic
  putWopnEntry(&b[14], p, name);
  return b;
}

ReadEntry getWopnEntry(const uint8_t* e) {
  ReadEntry r;
  r.name = rd::nameText({e, 32});
  const int note = static_cast<int16_t>(static_cast<uint16_t>(e[32] << 8 | e[33]));
  r.noteOffset = static_cast<int8_t>(std::clamp(note, -127, 127));
  r.fixedNote = e[34] & 0x7F;
  putChannelRegisters(r.patch, e[35], e[36]);
  for (size_t s = 0; s < 4; ++s) r.patch.op[s] = operatorFromRegisters(e + 37 + 7 * s, 1);
  return r;
}

bool sniffOpni(std::span<const uint8_t> bytes) {
  return rd::startsWith(bytes, {"WOPN2-IN2T\0", 11}) || rd::startsWith(bytes, {"WOPN2-INST\0", 11});
}

// Version 1 ("WOPN2-INST") has no version field: the drum flag follows the
// signature.
ReadResult readOpni(std::span<const uint8_t> bytes) {
  if (!sniffOpni(bytes)) return rd::refused("no OPNI signature");
  rd::Cursor in(bytes, 11);
  uint16_t version = 1;
  if (bytes[8] == '2') {  // "IN2T"
    version = in.le16();
    if (version < 2 || version > 2) return rd::refused("version " + std::to_string(version) + " unknown");
  }
  const uint8_t drum = in.u8();
  const auto entry = in.take(kWopnEntrySize);
  if (!in.ok()) return rd::refused("size " + std::to_string(bytes.size()) + ", shorter than an instrument");
  ReadEntry e = getWopnEntry(entry.data());
  e.drum = drum != 0;
  if (!e.drum) e.fixedNote = 0;
  ReadResult r;
  r.detail = rd::versionText(version);
  r.entries.push_back(e);
  return r;
}

}  // namespace tonecap
