// Sound Blaster instrument bank (.ibk), 3204 bytes:
//
//   offset  size      value
//   0       4         "IBK" 0x1A
//   4       128 x 16  SBI instrument records
//   2052    128 x 9   names, zero-terminated
//
// Record, 16 bytes: modulator 0x20, carrier 0x20, 0x40 pair, 0x60 pair,
// 0x80 pair, 0xE0 pair, 0xC0 (fb << 1 | cnt), rhythm voice (0 melodic,
// 6 bass drum ... 10 hi-hat), transpose (signed), drum note, 2 reserved.
// A record whose register bytes are all 0 is an empty slot.
#include <algorithm>
#include <string>

#include "presets/read_bytes.hpp"
#include "presets/readers_classic.hpp"

namespace tonecap {

bool sniffIbk(std::span<const uint8_t> head) { return ByteView{head}.startsWith(0, "IBK\x1A"); }

ReadResult readIbk(std::span<const uint8_t> bytes) {
  const ByteView v{bytes};
  if (!v.startsWith(0, "IBK\x1A")) return refused("no \"IBK\" signature");
  if (!v.has(0, 3204)) return refused("shorter than the 3204 bytes of 128 instruments and their names");
  ReadResult r;
  unsigned empty = 0;
  for (uint32_t i = 0; i < 128; ++i) {
    const uint8_t* d = &bytes[4 + 16 * i];
    if (std::all_of(d, d + 11, [](uint8_t b) { return b == 0; })) {
      ++empty;
      continue;
    }
    FmPatch p = oplTwoOp(oplOperator(d[0], d[2], d[4], d[6], d[8]), oplOperator(d[1], d[3], d[5], d[7], d[9]), d[10]);
    ReadEntry e;
    e.entry = i;
    e.name = fieldName(bytes.subspan(2052 + 9 * i, 9));
    const Rhythm drum = adlibRhythm(d[11]);
    if (drum != Rhythm::None) {
      p = adlibDrum(p, drum);
      e.drum = true;
      e.fixedNote = d[13] & 127;
    } else {
      e.noteOffset = static_cast<int8_t>(d[12]);
    }
    e.patch = p;
    r.entries.push_back(std::move(e));
  }
  if (empty) r.notes.push_back(std::to_string(empty) + " empty records skipped");
  return r;
}

}  // namespace tonecap
