// PMD compiled song (.m, .m2, .mz; PC-98 and DOS), as far as its voices.
// The header's words are offsets counted from byte 1:
//
//   0x00   1    version: 0 PC-98, 1, 2 IBM PC
//   0x01   22   11 words: the parts FM 1-6, SSG 1-3, ADPCM, rhythm (not read)
//   0x17   2    the rhythm patterns (not read)
//   0x19   2    the FM voice table
//
// Voice, 26 bytes: the voice number, then per register row 0x30 0x40 0x50
// 0x60 0x70 0x80 the four operators in register order (chip operators 1, 3,
// 2, 4), then 0xB0 (fb << 3 | alg). The table ends with the bytes 0x00
// 0xFF, or at the end of the file.
#include <string>

#include "presets/read_bytes.hpp"
#include "presets/readers_songs.hpp"

namespace tonecap {

ReadResult readPmdSong(std::span<const uint8_t> bytes) {
  const ByteView v{bytes};
  if (!v.has(0, 0x1B)) return refused("shorter than the 27-byte song header");
  if (bytes[0] > 2) return refused("version byte " + std::to_string(bytes[0]) + " is not a PMD song's (0-2)");
  const size_t table = size_t{v.u16le(0x19)} + 1;
  if (table < 0x1B || !v.has(table, 0)) return refused("the voice table's offset points outside the file");
  ReadResult r;
  size_t at = table;
  for (; v.has(at, 26); at += 26) {
    const uint8_t* d = &bytes[at];
    if (d[0] == 0x00 && d[1] == 0xFF) break;
    // Bits no OPN register holds: not a voice, the offset lied.
    bool stray = d[25] & 0xC0;
    for (unsigned s = 0; s < 4; ++s) stray |= (d[1 + s] & 0x80) || (d[5 + s] & 0x80) || (d[9 + s] & 0x20) ||
                                            (d[13 + s] & 0x60) || (d[17 + s] & 0xE0);
    if (stray)
      return refused("voice " + std::to_string(r.entries.size()) + " at offset " + std::to_string(at) +
                     " has bits no OPN register holds");
    ReadEntry e;
    e.entry = d[0];
    e.name = voiceLabel(d[0]);
    e.patch = opnRowsPatch(d + 1);
    r.entries.push_back(std::move(e));
  }
  if (v.has(at, 1) && !v.has(at, 26) && !(v.has(at, 2) && bytes[at] == 0 && bytes[at + 1] == 0xFF))
    r.notes.push_back("the voice table is cut short at the end of the file");
  return r;
}

}  // namespace tonecap
