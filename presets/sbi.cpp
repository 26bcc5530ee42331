// SBI: one two-operator instrument in the Sound Blaster's SBTIMBRE layout,
// 52 bytes.
//
//   offset  size  value
//   0       4     "SBI" 0x1A
//   4       32    name, zero-terminated (at most 31 bytes)
//   36      1     modulator 0x20: am vib egt ksr mul
//   37      1     carrier 0x20
//   38      1     modulator 0x40: ksl tl
//   39      1     carrier 0x40
//   40      1     modulator 0x60: ar dr
//   41      1     carrier 0x60
//   42      1     modulator 0x80: sl rr
//   43      1     carrier 0x80
//   44      1     modulator 0xE0: ws
//   45      1     carrier 0xE0
//   46      1     0xC0: fb << 1 | cnt
//   47      1     percussion voice: 0 melodic, 6 the bass drum
//   48      1     transpose, signed: 0
//   49      1     percussion pitch (MIDI note): the bass drum's note, else 0
//   50      2     reserved: 0
//
// Two operators only: four-operator patches and the single-operator drums
// have no place here (the format registry leaves them out).
#include <algorithm>

#include "presets/name_field.hpp"
#include "presets/opl_image.hpp"
#include "presets/presets.hpp"

namespace tonecap {

std::vector<uint8_t> sbiBytes(const CapturedPatch& c, std::string_view name) {
  std::vector<uint8_t> b(52, 0);
  b[0] = 'S', b[1] = 'B', b[2] = 'I', b[3] = 0x1A;
  putNameField(&b[4], 32, name);
  const OplPairBytes pair = oplPair(c.patch, 0);
  for (size_t r = 0; r < 5; ++r) {
    b[36 + 2 * r] = pair.modulator[r];
    b[37 + 2 * r] = pair.carrier[r];
  }
  b[46] = pair.c0;
  b[47] = adlibDrumVoice(c.patch.rhythm);
  if (c.patch.rhythm != Rhythm::None) b[49] = c.noteLow;
  return b;
}

}  // namespace tonecap
