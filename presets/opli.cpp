// OPLI: one OPL instrument of OPL3 Bank Editor, version 3, 76 bytes.
//
//   offset  size  value
//   0       11    "WOPL3-INST" and a zero byte
//   11      2     version, little-endian: 3
//   13      1     1 for a rhythm-mode drum (a percussion instrument), else 0
//   14      62    the instrument entry (presets/wopl.hpp), without sounding times
#include <algorithm>

#include "presets/name_field.hpp"
#include "presets/opl_image.hpp"
#include "presets/presets.hpp"
#include "presets/wopl.hpp"

namespace tonecap {

void putWoplEntry(uint8_t* e, const CapturedPatch& c, std::string_view name) {
  const FmPatch& p = c.patch;
  putNameField(e, 32, name);
  std::fill(e + 32, e + kWoplEntrySize, uint8_t{0});
  if (p.rhythm != Rhythm::None) e[38] = c.noteLow;
  e[39] = static_cast<uint8_t>((p.ops == 4 ? kWoplFourOp : 0) | static_cast<unsigned>(p.rhythm) << 3);
  const OplPairBytes first = oplPair(p, 0), second = oplPair(p, 1);
  e[40] = first.c0;
  e[41] = second.c0;
  const OplOperatorBytes* ops[4] = {&first.carrier, &first.modulator, &second.carrier, &second.modulator};
  for (size_t k = 0; k < 4; ++k) std::copy(ops[k]->begin(), ops[k]->end(), e + 42 + 5 * k);
}

std::vector<uint8_t> opliBytes(const CapturedPatch& c, std::string_view name) {
  static constexpr char kMagic[11] = "WOPL3-INST";  // with its zero byte
  std::vector<uint8_t> b(14 + kWoplEntrySize, 0);
  std::copy(kMagic, kMagic + 11, b.begin());
  b[11] = 3;  // version, little-endian
  b[13] = c.patch.rhythm != Rhythm::None ? 1 : 0;
  putWoplEntry(&b[14], c, name);
  return b;
}

}  // namespace tonecap
