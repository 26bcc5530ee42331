// Apogee Sound System timbre bank (.tmb), 3328 bytes: 256 records of 13
// bytes, the 128 General MIDI programs then 128 percussion notes, no names.
// A record of zeros is an empty slot.
//
//   0 mod 0x20   1 car 0x20   2 mod 0x40   3 car 0x40   4 mod 0x60
//   5 car 0x60   6 mod 0x80   7 car 0x80   8 mod 0xE0   9 car 0xE0
//   10 0xC0 (fb << 1 | cnt)
//   11 melodic: note offset (signed); percussion: the note it sounds
//   12 velocity offset (signed; not kept)
#include <algorithm>
#include <string>

#include "presets/read_bytes.hpp"
#include "presets/readers_classic.hpp"

namespace tonecap {

ReadResult readTmb(std::span<const uint8_t> bytes) {
  if (bytes.size() != 256 * 13)
    return refused("is " + std::to_string(bytes.size()) + " bytes, not the 3328 of 256 timbres");
  ReadResult r;
  unsigned empty = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t* d = &bytes[13 * i];
    if (std::all_of(d, d + 11, [](uint8_t b) { return b == 0; })) {
      ++empty;
      continue;
    }
    ReadEntry e;
    e.entry = i;
    e.patch = oplTwoOp(oplOperator(d[0], d[2], d[4], d[6], d[8]), oplOperator(d[1], d[3], d[5], d[7], d[9]), d[10]);
    if (i >= 128) {
      e.drum = true;
      e.fixedNote = d[11] & 127;
    } else {
      e.noteOffset = static_cast<int8_t>(d[11]);
    }
    r.entries.push_back(std::move(e));
  }
  if (empty) r.notes.push_back(std::to_string(empty) + " empty records skipped");
  return r;
}

}  // namespace tonecap
