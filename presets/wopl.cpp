// WOPL: a bank of OPL instruments, version 3 (libADLMIDI, OPL3 Bank
// Editor). Counts big-endian unless noted.
//
//   offset  size       value
//   0       11         "WOPL3-BANK" and a zero byte
//   11      2          version, little-endian: 3
//   13      2          MB, melodic banks of 128 instruments: as many as the
//                      melodic patches need, at least 1
//   15      2          PB, percussion banks of 128 (by MIDI key): as many as
//                      the rhythm-mode drums need, at least 1
//   17      1          flags: 0 (no deep tremolo, no deep vibrato)
//   18      1          volume model: 0 (generic)
//   19      34*MB      per melodic bank: 32-byte name (empty), LSB, MSB of its number
//   ...     34*PB      per percussion bank: the same
//   ...     66*128*MB  melodic instruments (presets/wopl.hpp), in bank order;
//                      the slots after the last are blank (flag 4, else 0)
//   ...     66*128*PB  percussion instruments: the rhythm-mode drums at the
//                      General MIDI keys of their kind, in bank order, the
//                      n-th drum of a kind at key n of its list (below) in
//                      percussion bank n / (keys of the list); other slots blank
//
//   drum       keys
//   bass drum  36 35
//   snare      38 40
//   tom        45 47 48 50 41 43
//   cymbal     49 57 51 59 52 55
//   hi-hat     42 44 46
//
// Every instrument sounds while its key is held (key-on time 40000 ms, as
// the readers take it) and 500 ms after.
#include <algorithm>
#include <array>
#include <span>

#include "presets/presets.hpp"
#include "presets/wopl.hpp"
#include "presets/read_support.hpp"
#include "presets/wop_banks.hpp"

namespace tonecap {

namespace {

using wop::kBankMetaSize;
using wop::kBankSlots;
constexpr uint16_t kKeyOnMs = 40000, kKeyOffMs = 500;

constexpr uint8_t kBassDrumKeys[] = {36, 35};
constexpr uint8_t kSnareKeys[] = {38, 40};
constexpr uint8_t kTomKeys[] = {45, 47, 48, 50, 41, 43};
constexpr uint8_t kCymbalKeys[] = {49, 57, 51, 59, 52, 55};
constexpr uint8_t kHiHatKeys[] = {42, 44, 46};
constexpr std::array<std::span<const uint8_t>, 5> kDrumKeys = {kBassDrumKeys, kSnareKeys, kTomKeys, kCymbalKeys,
                                                               kHiHatKeys};

void put16be(uint8_t* b, uint16_t v) {
  b[0] = static_cast<uint8_t>(v >> 8);
  b[1] = static_cast<uint8_t>(v & 0xFF);
}

size_t drumIndex(Rhythm r) { return static_cast<size_t>(r) - 1; }

}  // namespace

std::vector<uint8_t> woplBytes(std::span<const NamedPatch> patches) {
  // Where each instrument goes: (bank, slot) among the melodic or the
  // percussion banks.
  struct Place {
    bool drum;
    size_t bank, slot;
  };
  std::vector<Place> places;
  size_t melodic = 0;
  std::array<size_t, 5> drums{};
  size_t melodicBanks = 1, drumBanks = 1;
  for (const NamedPatch& n : patches) {
    const Rhythm r = n.patch->patch.rhythm;
    if (r == Rhythm::None) {
      places.push_back({false, melodic / kBankSlots, melodic % kBankSlots});
      melodicBanks = std::max(melodicBanks, melodic / kBankSlots + 1);
      ++melodic;
    } else {
      const std::span<const uint8_t> keys = kDrumKeys[drumIndex(r)];
      const size_t k = drums[drumIndex(r)]++;
      places.push_back({true, k / keys.size(), keys[k % keys.size()]});
      drumBanks = std::max(drumBanks, k / keys.size() + 1);
    }
  }

  const size_t banks = melodicBanks + drumBanks;
  std::vector<uint8_t> b(19 + kBankMetaSize * banks + kWoplBankEntrySize * kBankSlots * banks, 0);
  static constexpr char kMagic[11] = "WOPL3-BANK";  // with its zero byte
  std::copy(kMagic, kMagic + 11, b.begin());
  b[11] = 3;  // version, little-endian
  put16be(&b[13], static_cast<uint16_t>(melodicBanks));
  put16be(&b[15], static_cast<uint16_t>(drumBanks));
  for (size_t i = 0; i < banks; ++i) {
    const size_t number = i < melodicBanks ? i : i - melodicBanks;
    uint8_t* meta = &b[19 + kBankMetaSize * i];
    meta[32] = static_cast<uint8_t>(number % 128);  // LSB
    meta[33] = static_cast<uint8_t>(number / 128);  // MSB
  }

  uint8_t* entries = &b[19 + kBankMetaSize * banks];
  auto entry = [&](bool drum, size_t bank, size_t slot) {
    return entries + kWoplBankEntrySize * (kBankSlots * (drum ? melodicBanks + bank : bank) + slot);
  };
  for (size_t i = 0; i < kBankSlots * banks; ++i) entries[kWoplBankEntrySize * i + 39] = kWoplBlank;
  for (size_t i = 0; i < patches.size(); ++i) {
    uint8_t* e = entry(places[i].drum, places[i].bank, places[i].slot);
    putWoplEntry(e, *patches[i].patch, patches[i].name);
    put16be(e + 62, kKeyOnMs);
    put16be(e + 64, kKeyOffMs);
  }
  return b;
}

bool sniffWopl(std::span<const uint8_t> bytes) { return rd::startsWith(bytes, {"WOPL3-BANK\0", 11}); }

// Versions 1-3: bank names from version 2 on, sounding times (entries of 66
// bytes) from version 3 on. Blank entries (flag 4) are passed over; melodic
// entries are numbered bank * 128 + program, percussion entries after them.
ReadResult readWopl(std::span<const uint8_t> bytes) {
  if (!sniffWopl(bytes)) return rd::refused("no WOPL signature");
  rd::Cursor in(bytes, 11);
  const uint16_t version = in.le16();
  if (version > 3) return rd::refused("version " + std::to_string(version) + " unknown (at most 3)");
  const uint16_t melodic = in.be16(), percussion = in.be16();
  in.skip(2);  // flags, volume model
  if (!in.ok()) return rd::refused("the header runs past the end of the file");
  const size_t banks = size_t{melodic} + percussion;
  const size_t entrySize = version >= 3 ? kWoplBankEntrySize : kWoplEntrySize;
  if (std::string why = wop::toEntries(in, melodic, percussion, version >= 2, entrySize); !why.empty())
    return rd::refused(why);
  ReadResult r;
  r.detail = rd::versionText(version);
  for (size_t i = 0; i < kBankSlots * banks; ++i) {
    const uint8_t* e = in.take(entrySize).data();
    if (e[39] & kWoplBlank) continue;
    ReadEntry entry;
    std::string note;
    const bool ok = getWoplEntry(e, entry, note);
    if (!note.empty()) r.notes.push_back("entry " + std::to_string(i) + ": " + note);
    if (!ok) continue;
    entry.entry = static_cast<uint32_t>(i);
    const bool percussive = i >= kBankSlots * melodic;
    entry.drum = entry.drum || percussive;
    if (percussive && entry.fixedNote == 0) entry.fixedNote = static_cast<uint8_t>(i % kBankSlots);
    if (!entry.drum) entry.fixedNote = 0;
    r.entries.push_back(std::move(entry));
  }
  return r;
}

}  // namespace tonecap
