// Miles Audio Interface Library global timbre library (.ad, .opl).
//
// A table of 6-byte heads, ended by patch 0xFF or bank 0xFF:
//   0 patch (0-127)   1 bank (127: percussion, the patch is the note)
//   2 offset of the timbre (u32)
// Timbre: 2 length (14: two operators, 25: four), 1 transpose (melodic:
// signed note offset; percussion: the note it sounds), then per pair
//   mod 0x20 0x40 0x60 0x80 0xE0, 0xC0, car 0x20 0x40 0x60 0x80 0xE0
// The four-operator form's 0xC0 byte holds fb << 1 | cnt of the first pair
// and in bit 7 the second pair's cnt; the second pair's own 0xC0 byte is 0.
#include <string>

#include "presets/read_bytes.hpp"
#include "presets/readers_classic.hpp"

namespace tonecap {

ReadResult readMilesGtl(std::span<const uint8_t> bytes) {
  const ByteView v{bytes};
  ReadResult r;
  size_t head = 0;
  for (uint32_t i = 0;; ++i, head += 6) {
    if (!v.has(head, 2)) return refused("the timbre table has no end mark");
    const uint8_t patch = bytes[head], bank = bytes[head + 1];
    if (patch == 0xFF || bank == 0xFF) break;
    if (!v.has(head, 6)) return refused("the timbre table has no end mark");
    if (patch > 127) return refused("timbre " + std::to_string(i) + " has patch number " + std::to_string(patch));
    const uint32_t at = v.u32le(head + 2);
    const std::string timbre = "timbre " + std::to_string(i);
    if (!v.has(at, 2)) {
      r.notes.push_back(timbre + " points past the end of the file: skipped");
      continue;
    }
    const uint16_t length = v.u16le(at);
    if (length != 14 && length != 25) {
      r.notes.push_back(timbre + " has length " + std::to_string(length) + ", not 14 or 25: skipped");
      continue;
    }
    if (!v.has(at, length)) {
      r.notes.push_back(timbre + " runs past the end of the file: skipped");
      continue;
    }
    const uint8_t* d = &bytes[at + 2];
    FmPatch p = oplTwoOp(oplOperator(d[1], d[2], d[3], d[4], d[5]), oplOperator(d[7], d[8], d[9], d[10], d[11]), d[6]);
    if (length == 25) {
      p.ops = 4;
      p.alg = static_cast<uint8_t>((d[6] & 1) << 1 | d[6] >> 7);
      p.op[2] = oplOperator(d[12], d[13], d[14], d[15], d[16]);
      p.op[3] = oplOperator(d[18], d[19], d[20], d[21], d[22]);
    }
    ReadEntry e;
    e.entry = i;
    e.name = (bank == 127 ? "drum " : "bank " + std::to_string(bank) + " program ") + std::to_string(patch);
    e.patch = p;
    if (bank == 127) {
      e.drum = true;
      e.fixedNote = d[0] & 127;
    } else {
      e.noteOffset = static_cast<int8_t>(d[0]);
    }
    r.entries.push_back(std::move(e));
  }
  return r;
}

}  // namespace tonecap
