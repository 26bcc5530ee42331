#pragma once
// The FM chips: one table row each. Everything that names or sorts chips
// (the log, the report, `--chips`, the Preferences boxes, the capture's
// slots) reads it from here.
//
//   chip      family  channels          key-on codes (reg 0x28 / 0x08)  LFO  DAC    chosen as   FM rate
//   YM2612    OPN     6                 0-2, 4-6                        yes  ch 6   ym2612      clock/144
//   YM3438    OPN     6                 0-2, 4-6                        yes  ch 6   (ym2612)    clock/144
//   YM2203    OPN     3                 0-2                             no   -      ym2203      clock/72
//   YM2608    OPN     6                 0-2, 4-6                        yes  -      ym2608      clock/144
//   YM2610    OPN     4 (2, 3, 5, 6)    1, 2, 5, 6                      yes  -      ym2610      clock/144
//   YM2610B   OPN     6                 0-2, 4-6                        yes  -      (ym2610)    clock/144
//   YM2151    OPM     8                 0-7                             yes  -      ym2151      clock/64
//   YM2164    OPM     8                 0-7                             yes  -      (ym2151)    clock/64
//   YM3526    OPL     9                 0-8 (0xB0-0xB8 bit 5)           -    -      ym3526      clock/72
//   YM3812    OPL     9                 0-8                             -    -      ym3812      clock/72
//   Y8950     OPL     9                 0-8                             -    -      y8950       clock/72
//   YMF262    OPL     18 (port 1: 9-17) 0-17                            -    -      ymf262      clock/288
//   YMF278B   OPL     18 (its FM part)  0-17                            -    -      ymf278b     clock/684
//   YM2413    OPLL    9 (+5 drums)      0x20-0x28 bit 4; 0x0E bits 4-0  yes  -      ym2413      clock/72
//   VRC7      OPLL    6                 0x20-0x25 bit 4                 yes  -      (ym2413)    clock/72
//
// A variant shares its base chip's log commands and is chosen with it; the
// log's header tells them apart (in VGM, bit 31 of the clock field). An
// OPLL chip of 9 channels has the rhythm mode; the VRC7 has neither its last
// three channels nor the drums, and ROM voices of its own.
#include <array>
#include <cstdint>
#include <string_view>

#include "fm/family.hpp"

namespace tonecap {

enum class ChipType : uint8_t { YM2612, YM3438, YM2203, YM2608, YM2610, YM2610B, YM2151, YM2164,
                                YM3526, YM3812, Y8950, YMF262, YMF278B, YM2413, VRC7 };
inline constexpr unsigned kChipTypeCount = 15;

struct ChipTraits {
  ChipType type;
  Family family;
  std::string_view name;    // "YM2612": the log's and the report's name
  std::string_view choice;  // "ym2612": the name it is chosen by; empty for a variant
  ChipType base;            // the chip whose choice takes it (itself unless a variant)
  uint8_t channels;         // channel records the register class keeps
  uint32_t keyOnMask;       // bit c set when channel index c can be keyed on
  bool hasLfo;              // OPN: 0xB4 exists, so fms, ams and am are kept (OPLL: fixed depths)
  bool hasDac;              // OPN: register 0x2B turns channel 6 into a DAC
  uint32_t clock;           // Hz, when a log gives none
  uint16_t divider;         // the FM sample rate is clock / divider
};

// The OPL3 and the OPL4's FM part: two register sets (port 1 at +0x100),
// OPL3 mode, four-operator pairs and eight waveforms.
constexpr bool isOpl3(ChipType type) { return type == ChipType::YMF262 || type == ChipType::YMF278B; }

inline constexpr std::array<ChipTraits, kChipTypeCount> kChipTable = {{
    {ChipType::YM2612, Family::OPN, "YM2612", "ym2612", ChipType::YM2612, 6, 0x3F, true, true, 7670454, 144},
    {ChipType::YM3438, Family::OPN, "YM3438", "", ChipType::YM2612, 6, 0x3F, true, true, 7670454, 144},
    {ChipType::YM2203, Family::OPN, "YM2203", "ym2203", ChipType::YM2203, 3, 0x07, false, false, 3993600, 72},
    {ChipType::YM2608, Family::OPN, "YM2608", "ym2608", ChipType::YM2608, 6, 0x3F, true, false, 7987200, 144},
    {ChipType::YM2610, Family::OPN, "YM2610", "ym2610", ChipType::YM2610, 6, 0x36, true, false, 8000000, 144},
    {ChipType::YM2610B, Family::OPN, "YM2610B", "", ChipType::YM2610, 6, 0x3F, true, false, 8000000, 144},
    {ChipType::YM2151, Family::OPM, "YM2151", "ym2151", ChipType::YM2151, 8, 0xFF, true, false, 3579545, 64},
    {ChipType::YM2164, Family::OPM, "YM2164", "", ChipType::YM2151, 8, 0xFF, true, false, 3579545, 64},
    {ChipType::YM3526, Family::OPL, "YM3526", "ym3526", ChipType::YM3526, 9, 0x1FF, false, false, 3579545, 72},
    {ChipType::YM3812, Family::OPL, "YM3812", "ym3812", ChipType::YM3812, 9, 0x1FF, false, false, 3579545, 72},
    {ChipType::Y8950, Family::OPL, "Y8950", "y8950", ChipType::Y8950, 9, 0x1FF, false, false, 3579545, 72},
    {ChipType::YMF262, Family::OPL, "YMF262", "ymf262", ChipType::YMF262, 18, 0x3FFFF, false, false, 14318180, 288},
    {ChipType::YMF278B, Family::OPL, "YMF278B", "ymf278b", ChipType::YMF278B, 18, 0x3FFFF, false, false, 33868800, 684},
    {ChipType::YM2413, Family::OPLL, "YM2413", "ym2413", ChipType::YM2413, 9, 0x1FF, true, false, 3579545, 72},
    {ChipType::VRC7, Family::OPLL, "VRC7", "", ChipType::YM2413, 6, 0x3F, true, false, 3579545, 72},
}};

constexpr bool tableInTypeOrder() {
  for (unsigned i = 0; i < kChipTypeCount; ++i)
    if (static_cast<unsigned>(kChipTable[i].type) != i) return false;
  return true;
}
static_assert(tableInTypeOrder(), "the chip table lists the chips in ChipType order");

constexpr const ChipTraits& traits(ChipType type) { return kChipTable[static_cast<unsigned>(type)]; }
constexpr Family familyOf(ChipType type) { return traits(type).family; }
constexpr std::string_view chipName(ChipType type) { return traits(type).name; }
constexpr ChipType baseOf(ChipType type) { return traits(type).base; }
constexpr bool isBase(ChipType type) { return baseOf(type) == type; }

// One chip of a log: its type and whether it is the first (0) or the second
// (1) of a pair.
struct ChipId {
  ChipType type = ChipType::YM2612;
  uint8_t index = 0;
  friend bool operator==(ChipId, ChipId) = default;
};
inline constexpr ChipId kFirstYM2612{};

// The chips a user chooses from, in table order: the base chips.
inline constexpr unsigned kChoiceCount = [] {
  unsigned n = 0;
  for (const ChipTraits& t : kChipTable) n += t.type == t.base;
  return n;
}();
inline constexpr std::array<ChipType, kChoiceCount> kChoices = [] {
  std::array<ChipType, kChoiceCount> c{};
  unsigned n = 0;
  for (const ChipTraits& t : kChipTable)
    if (t.type == t.base) c[n++] = t.type;
  return c;
}();

// A chip's place among the choices (its base's, for a variant).
constexpr unsigned choiceIndex(ChipType type) {
  for (unsigned i = 0; i < kChoiceCount; ++i)
    if (kChoices[i] == baseOf(type)) return i;
  return 0;
}

// The register classes of a log: a slot for the first and the second chip of
// each choice, in table order. A variant takes its base's slot.
inline constexpr unsigned kChipSlots = 2 * kChoiceCount;
inline constexpr std::array<uint8_t, kChipTypeCount> kFirstSlot = [] {
  std::array<uint8_t, kChipTypeCount> s{};
  for (unsigned t = 0; t < kChipTypeCount; ++t) s[t] = static_cast<uint8_t>(2 * choiceIndex(static_cast<ChipType>(t)));
  return s;
}();
constexpr unsigned chipSlot(ChipId id) { return kFirstSlot[static_cast<unsigned>(id.type)] + (id.index & 1u); }
// The base chip standing in a slot until a log names a variant.
constexpr ChipId slotChip(unsigned slot) { return {kChoices[slot / 2], static_cast<uint8_t>(slot & 1)}; }

// Which chips a run captures: a bit per choice, and whether the second chip
// of each chosen one is captured too. A value made without a choice holds
// the first YM2612 alone; the window and the command line start from
// every(), which captures each FM chip a log uses, first and second alike.
struct ChipSelection {
  uint32_t choices = 1u << choiceIndex(ChipType::YM2612);
  bool dual = false;

  static constexpr ChipSelection every() {
    ChipSelection s;
    s.setAll();
    s.dual = true;
    return s;
  }

  // The choice's bit by the slot table, not by a search of the choices:
  // every file's start asks for each slot.
  constexpr bool chosen(ChipType type) const { return choices >> (kFirstSlot[static_cast<unsigned>(type)] / 2) & 1; }
  constexpr void set(ChipType type, bool on) {
    const uint32_t bit = 1u << choiceIndex(type);
    choices = on ? choices | bit : choices & ~bit;
  }
  constexpr void setAll() { choices = (1u << kChoiceCount) - 1; }
  constexpr bool captures(ChipId id) const { return chosen(id.type) && (id.index == 0 || dual); }
  constexpr bool anyOf(Family f) const {
    for (ChipType c : kChoices)
      if (familyOf(c) == f && chosen(c)) return true;
    return false;
  }
  friend bool operator==(const ChipSelection&, const ChipSelection&) = default;
};

// The chip a choice name names ("ym2612", any letter case), or none.
bool findChoice(std::string_view name, ChipType& type);

// One register write to an FM chip, as every log reader hands it on: the
// chip (type and first or second of a pair), the port (0 or 1; 0 on chips
// with one port), the register and the value.
struct ChipWrite {
  ChipId chip;
  uint8_t port = 0;
  uint8_t reg = 0;
  uint8_t value = 0;
  friend bool operator==(const ChipWrite&, const ChipWrite&) = default;
};

}  // namespace tonecap
