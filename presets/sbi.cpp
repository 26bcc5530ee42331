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
#include "presets/read_support.hpp"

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

// The four-operator variant "4OP" 0x1A (SBTimbre's): the name, then the
// first channel's 11 bytes as above, the second channel's 11, and 2 bytes.
bool sniffSbi(std::span<const uint8_t> bytes) {
  return rd::startsWith(bytes, {"SBI\x1A", 4}) || rd::startsWith(bytes, {"4OP\x1A", 4});
}

namespace {
OplPairBytes sbiPair(const uint8_t* b) {
  OplPairBytes pair;
  for (size_t r = 0; r < 5; ++r) {
    pair.modulator[r] = b[2 * r];
    pair.carrier[r] = b[2 * r + 1];
  }
  pair.c0 = b[10];
  return pair;
}
}  // namespace

ReadResult readSbi(std::span<const uint8_t> bytes) {
  if (!sniffSbi(bytes)) return rd::refused("no SBI signature");
  if (bytes[0] == '4') {
    if (bytes.size() < 58) return rd::refused("size " + std::to_string(bytes.size()) + ", shorter than an instrument");
    ReadEntry e;
    e.name = rd::nameText(bytes, 4, 32);
    const OplPairBytes first = sbiPair(&bytes[36]), second = sbiPair(&bytes[47]);
    e.patch = oplPatchFromPairs(first, &second, Rhythm::None);
    ReadResult r;
    r.detail = "four operators";
    r.entries.push_back(e);
    return r;
  }
  // Some editors leave out the four bytes after the percussion pitch.
  if (bytes.size() < 47) return rd::refused("size " + std::to_string(bytes.size()) + ", shorter than an instrument");
  ReadEntry e;
  e.name = rd::nameText(bytes, 4, 32);
  OplPairBytes pair;
  for (size_t r = 0; r < 5; ++r) {
    pair.modulator[r] = bytes[36 + 2 * r];
    pair.carrier[r] = bytes[37 + 2 * r];
  }
  pair.c0 = bytes[46];
  const uint8_t voice = bytes.size() > 47 ? bytes[47] : 0;
  const Rhythm rhythm = voice >= 6 && voice <= 10 ? static_cast<Rhythm>(voice - 5) : Rhythm::None;
  e.patch = oplPatchFromPairs(pair, nullptr, rhythm);
  if (rhythm != Rhythm::None) {
    e.drum = true;
    e.fixedNote = bytes.size() > 49 ? bytes[49] & 0x7F : 0;
  }
  if (bytes.size() > 48) e.noteOffset = static_cast<int8_t>(bytes[48]);
  ReadResult r;
  r.entries.push_back(e);
  return r;
}

}  // namespace tonecap
