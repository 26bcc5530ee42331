// WOPN: a bank of instruments, version 2. Counts big-endian unless noted.
//
//   offset  size      value
//   0       11        "WOPN2-B2NK" and a zero byte
//   11      2         version, little-endian: 2
//   13      2         MB, melodic banks of 128 instruments: as many as the
//                     patches need, at least 1
//   15      2         PB, percussion banks: 1 (the readers want one), left blank
//   17      1         bit 4 chip (0 YM2612, 1 YM2608), bits 0-3 LFO register: 0, off
//   18      34*MB     per melodic bank: 32-byte name (empty), LSB, MSB of its number
//   ...     34*PB     per percussion bank: the same, all 0
//   ...     69*128*MB melodic instruments: entry (presets/wopn.hpp) and sounding
//                     times; the slots after the last patch are blank (all 0)
//   ...     69*128*PB percussion instruments, all blank
//
// The bank is for the YM2608 when every patch in it came from a chip of the
// YM2608's kind (YM2203, YM2608, YM2610, YM2610B), else for the YM2612.
#include <algorithm>

#include "presets/presets.hpp"
#include "presets/wopn.hpp"
#include "presets/read_support.hpp"
#include "presets/wop_banks.hpp"
#include "presets/register_image.hpp"

namespace tonecap {

namespace {

using wop::kBankMetaSize;
using wop::kBankSlots;

void put16be(uint8_t* b, uint16_t v) {
  b[0] = static_cast<uint8_t>(v >> 8);
  b[1] = static_cast<uint8_t>(v & 0xFF);
}

bool opnaKind(ChipType t) { return baseOf(t) != ChipType::YM2612 && familyOf(t) == Family::OPN; }

}  // namespace

std::vector<uint8_t> wopnBytes(std::span<const NamedPatch> patches) {
  const size_t melodicBanks = std::max<size_t>(1, (patches.size() + kBankSlots - 1) / kBankSlots);
  const size_t banks = melodicBanks + 1;  // and one blank percussion bank
  std::vector<uint8_t> b(18 + kBankMetaSize * banks + kWopnBankEntrySize * kBankSlots * banks, 0);

  static constexpr char kMagic[11] = "WOPN2-B2NK";  // with its zero byte
  std::copy(kMagic, kMagic + 11, b.begin());
  b[11] = 2;  // version, little-endian
  put16be(&b[13], static_cast<uint16_t>(melodicBanks));
  put16be(&b[15], 1);
  const bool opna = !patches.empty() &&
                    std::all_of(patches.begin(), patches.end(), [](const NamedPatch& n) { return opnaKind(n.patch->chip.type); });
  b[17] = opna ? 0x10 : 0x00;

  for (size_t i = 0; i < melodicBanks; ++i) {
    uint8_t* meta = &b[18 + kBankMetaSize * i];
    meta[32] = static_cast<uint8_t>(i % 128);  // LSB
    meta[33] = static_cast<uint8_t>(i / 128);  // MSB
  }

  uint8_t* entries = &b[18 + kBankMetaSize * banks];
  for (size_t i = 0; i < patches.size(); ++i) {
    uint8_t* e = entries + kWopnBankEntrySize * i;
    putWopnEntry(e, patches[i].patch->patch, patches[i].name);
    put16be(e + 65, kWopnKeyOnMs);
    put16be(e + 67, kWopnKeyOffMs);
  }
  return b;
}

bool sniffWopn(std::span<const uint8_t> bytes) {
  return rd::startsWith(bytes, {"WOPN2-B2NK\0", 11}) || rd::startsWith(bytes, {"WOPN2-BANK\0", 11});
}

// Version 1 ("WOPN2-BANK") has no version field, no bank names and entries
// of 65 bytes, none of them marked blank; version 2 marks a blank entry by
// sounding times of 0. Melodic entries are numbered bank * 128 + program,
// the percussion entries after them, bank * 128 + key.
ReadResult readWopn(std::span<const uint8_t> bytes) {
  if (!sniffWopn(bytes)) return rd::refused("no WOPN signature");
  rd::Cursor in(bytes, 11);
  uint16_t version = 1;
  if (bytes[7] == '2') {  // "B2NK"
    version = in.le16();
    if (version != 2) return rd::refused("version " + std::to_string(version) + " unknown");
  }
  const uint16_t melodic = in.be16(), percussion = in.be16();
  const uint8_t flags = in.u8();
  if (!in.ok()) return rd::refused("the header runs past the end of the file");
  const size_t banks = size_t{melodic} + percussion;
  const size_t entrySize = version >= 2 ? kWopnBankEntrySize : kWopnEntrySize;
  if (std::string why = wop::toEntries(in, melodic, percussion, version >= 2, entrySize); !why.empty())
    return rd::refused(why);
  ReadResult r;
  const ChipType chip = (flags & 0x10) ? ChipType::YM2608 : ChipType::YM2612;
  r.detail = rd::versionText(version) + ", " + (chip == ChipType::YM2608 ? "YM2608" : "YM2612");
  for (size_t i = 0; i < kBankSlots * banks; ++i) {
    const uint8_t* e = in.take(entrySize).data();
    const bool blank = version >= 2 ? (e[65] | e[66] | e[67] | e[68]) == 0
                                    : std::all_of(e, e + kWopnEntrySize, [](uint8_t b) { return b == 0; });
    if (blank) continue;
    ReadEntry entry = getWopnEntry(e);
    entry.entry = static_cast<uint32_t>(i);
    entry.chip = chip;
    entry.drum = i >= kBankSlots * melodic;
    if (entry.drum && entry.fixedNote == 0) entry.fixedNote = static_cast<uint8_t>(i % kBankSlots);
    if (!entry.drum) entry.fixedNote = 0;
    r.entries.push_back(std::move(entry));
  }
  return r;
}

}  // namespace tonecap
