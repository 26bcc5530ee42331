// DMX GENMIDI bank (.op2; Doom, Heretic, Raptor, Strife), 11908 bytes:
//
//   offset  size      value
//   0       8         "#OPL_II#"
//   8       175 x 36  instruments: 128 General MIDI programs, then the
//                     percussion notes 35-81
//   6308    175 x 32  names, zero-terminated
//
// Instrument, 36 bytes: 2 flags (bit 0 fixed note, bit 2 double voice),
// 1 fine tune of the second voice (128: none), 1 the fixed note, then two
// voices of 16 bytes:
//   0 mod 0x20   1 mod 0x60   2 mod 0x80   3 mod 0xE0   4 mod ksl (0x40 top bits)
//   5 mod tl     6 0xC0       7 car 0x20   8 car 0x60   9 car 0x80
//   10 car 0xE0  11 car ksl   12 car tl    13 unused    14 note offset (s16)
// A double voice plays both at once: the second is read as an entry of its
// own with the same entry number.
#include <string>

#include "presets/read_bytes.hpp"
#include "presets/readers_classic.hpp"

namespace tonecap {
namespace {

constexpr size_t kCount = 175, kRecord = 36, kNames = 8 + kCount * kRecord;

FmPatch dmxVoice(const uint8_t* d) {
  const auto l = [](uint8_t ksl, uint8_t tl) { return static_cast<uint8_t>((ksl & 0xC0) | (tl & 63)); };
  return oplTwoOp(oplOperator(d[0], l(d[4], d[5]), d[1], d[2], d[3]), oplOperator(d[7], l(d[11], d[12]), d[8], d[9], d[10]),
                  d[6]);
}

}  // namespace

bool sniffOp2(std::span<const uint8_t> head) { return ByteView{head}.startsWith(0, "#OPL_II#"); }

ReadResult readOp2(std::span<const uint8_t> bytes) {
  const ByteView v{bytes};
  if (!v.startsWith(0, "#OPL_II#")) return refused("no \"#OPL_II#\" signature");
  if (!v.has(0, kNames + kCount * 32)) return refused("shorter than the 11908 bytes of 175 instruments and their names");
  ReadResult r;
  for (uint32_t i = 0; i < kCount; ++i) {
    const size_t at = 8 + i * kRecord;
    const uint16_t flags = v.u16le(at);
    const bool fixed = flags & 1, twoVoices = flags & 4;
    ReadEntry e;
    e.entry = i;
    e.name = fieldName(bytes.subspan(kNames + 32 * i, 32));
    e.drum = i >= 128;
    if (fixed || e.drum) e.fixedNote = fixed ? bytes[at + 3] & 127 : static_cast<uint8_t>(35 + i - 128);
    for (unsigned voice = 0; voice < (twoVoices ? 2u : 1u); ++voice) {
      const uint8_t* d = &bytes[at + 4 + 16 * voice];
      ReadEntry one = e;
      one.patch = dmxVoice(d);
      if (!fixed) {
        const int offset = static_cast<int16_t>(v.u16le(at + 4 + 16 * voice + 14));
        if (offset < -128 || offset > 127)
          r.notes.push_back("entry " + std::to_string(i) + ": note offset " + std::to_string(offset) + " out of range, read as 0");
        else
          one.noteOffset = static_cast<int8_t>(offset);
      }
      if (voice == 1) {
        one.name += one.name.empty() ? "voice 2" : " (voice 2)";
        if (bytes[at + 2] != 128)
          r.notes.push_back("entry " + std::to_string(i) + ": second voice's fine tune " +
                            std::to_string(int{bytes[at + 2]} - 128) + " not kept");
      }
      r.entries.push_back(std::move(one));
    }
  }
  return r;
}

}  // namespace tonecap
