// OPLI: one OPL instrument of OPL3 Bank Editor, version 3, 76 bytes.
//
//   offset  size  value
//   0       11    "WOPL3-INST" and a zero byte
//   11      2     version, little-endian: 3
//   13      1     1 for a rhythm-mode drum (a percussion instrument), else 0
//   14      62    the instrument entry (presets/wopl.hpp), without sounding times
#include <algorithm>
#include <string>

#include "presets/name_field.hpp"
#include "presets/opl_image.hpp"
#include "presets/presets.hpp"
#include "presets/wopl.hpp"
#include "presets/read_support.hpp"

namespace tonecap {

// Fills all kWoplEntrySize bytes at `e`, which the caller must provide. Bytes not set below, such
// as the note offset at 32-33, stay 0.
void putWoplEntry(uint8_t* e, const CapturedPatch& c, std::string_view name) {
  const FmPatch& p = c.patch;
  putNameField(e, 32, name);
  std::fill(e + 32, e + kWoplEntrySize, uint8_t{0});
  if (p.rhythm != Rhythm::None) e[38] = c.noteLow;
  // The drum number sits in bits 3-5: a snare, 2, gives 0x10. getWoplEntry takes it apart the same
  // way.
  e[39] = static_cast<uint8_t>((p.ops == 4 ? kWoplFourOp : 0) | static_cast<unsigned>(p.rhythm) << 3);
  const OplPairBytes first = oplPair(p, 0), second = oplPair(p, 1);
  e[40] = first.c0;
  e[41] = second.c0;
  // Each pair is stored carrier first, five bytes an operator, from offsets 42, 47, 52 and 57.
  // With two operators the second pair is all zeros.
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

// On false, `note` holds the reason for refusal; on true it may hold a remark about something left
// out. It is not cleared here, so pass it in empty.
bool getWoplEntry(const uint8_t* e, ReadEntry& out, std::string& note) {
  out.name = rd::nameText({e, 32});
  // Big-endian, unlike the file's version field: bytes 0xFF 0xF4 read as -12. Clamping comes
  // before the narrowing cast, so 300 becomes 127 instead of wrapping to 44.
  const int offset = static_cast<int16_t>(static_cast<uint16_t>(e[32] << 8 | e[33]));
  out.noteOffset = static_cast<int8_t>(std::clamp(offset, -127, 127));
  const uint8_t flags = e[39];
  const unsigned drum = flags >> 3 & 7;
  if (drum > 5) {
    note = "rhythm-mode drum " + std::to_string(drum) + " unknown (1-5)";
    return false;
  }
  const Rhythm rhythm = static_cast<Rhythm>(drum);
  auto pair = [&](size_t k) {
    OplPairBytes b;
    std::copy(e + 42 + 10 * k, e + 47 + 10 * k, b.carrier.begin());
    std::copy(e + 47 + 10 * k, e + 52 + 10 * k, b.modulator.begin());
    b.c0 = e[40 + k];
    return b;
  };
  const OplPairBytes first = pair(0), second = pair(1);
  // Bit 0x02 marks two separate two-operator voices, so only the first pair is read then.
  const bool four = (flags & kWoplFourOp) && !(flags & 0x02);
  if ((flags & 0x02) && rhythm == Rhythm::None) note = "second voice of a pseudo four-operator entry left out";
  // A rhythm drum gets no second pair, or a bass drum would come back with four operators.
  out.patch = oplPatchFromPairs(first, four && rhythm == Rhythm::None ? &second : nullptr, rhythm);
  out.fixedNote = e[38] & 0x7F;
  if (rhythm != Rhythm::None) out.drum = true;
  return true;
}

// The explicit length keeps the signature's zero byte in the comparison.
bool sniffOpli(std::span<const uint8_t> bytes) { return rd::startsWith(bytes, {"WOPL3-INST\0", 11}); }

ReadResult readOpli(std::span<const uint8_t> bytes) {
  if (!sniffOpli(bytes)) return rd::refused("no OPLI signature");
  rd::Cursor in(bytes, 11);
  const uint16_t version = in.le16();
  if (version > 3) return rd::refused("version " + std::to_string(version) + " unknown (at most 3)");
  const uint8_t drum = in.u8();
  const auto entry = in.take(kWoplEntrySize);
  // One check covers the reads above and must stay ahead of the use of entry.data().
  if (!in.ok()) return rd::refused("size " + std::to_string(bytes.size()) + ", shorter than an instrument");
  ReadResult r;
  ReadEntry e;
  std::string note;
  if (!getWoplEntry(entry.data(), e, note)) return rd::refused(note);
  if (!note.empty()) r.notes.push_back(note);
  // Either the header byte or the entry's own drum bits make it percussion.
  e.drum = e.drum || drum != 0;
  // getWoplEntry copies the key byte for melodic entries too, so it is dropped here once the drum
  // flag is settled.
  if (!e.drum) e.fixedNote = 0;
  r.detail = rd::versionText(version);
  r.entries.push_back(e);
  return r;
}

}  // namespace tonecap
