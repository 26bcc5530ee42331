#pragma once
// The register class of one YM2413 (OPLL) or VRC7: the raw registers, and
// the patch of a channel or a drum decoded from them on demand.
//
//   reg        bit  7     6     5     4     3     2     1     0      per
//   0x00            am    vib   egt   ksr   [        mul        ]  user patch, modulator
//   0x01            am    vib   egt   ksr   [        mul        ]  user patch, carrier
//   0x02            [ ksl m ]   [              tl m             ]  user patch
//   0x03            [ ksl c ]   -     dc    dm    [     fb      ]  user patch
//   0x04            [     ar m      ]   [        dr m         ]  user patch
//   0x05            [     ar c      ]   [        dr c         ]  user patch
//   0x06            [     sl m      ]   [        rr m         ]  user patch
//   0x07            [     sl c      ]   [        rr c         ]  user patch
//   0x0E            -     -     rhythm bd   sd    tom   cym   hh    chip
//   0x10-0x18       [           f-number, low 8 bits          ]  channel
//   0x20-0x28       -     -     sus   key   [  block  ]  fnum 8    channel
//   0x30-0x38       [  instrument   ]   [      volume       ]  channel
//   0x36 (rhythm)   -     -     -     -     [    bd volume      ]
//   0x37 (rhythm)   [   hh volume   ]   [    sd volume      ]
//   0x38 (rhythm)   [  tom volume   ]   [    cym volume     ]
//
// Writes to the registers that address no channel (0x19-0x1F, 0x29-0x2F,
// 0x39-0x3F, 0x40 and above) are not kept.
//
// A channel keys on when bit 4 of 0x20+c goes from 0 to 1: channels 0-8,
// 0-5 while the rhythm mode (0x0E bit 5) is on, when channels 6-8 play the
// drums. A drum keys on when its bit of 0x0E goes from 0 to 1 while bit 5 is
// set; switching the rhythm mode on keys every drum whose bit is set with it.
// The VRC7 has channels 0-5 and no rhythm mode.
//
// Instrument 0 plays the one user patch of 0x00-0x07; 1-15 play the voices
// of the chip's ROM, and the drums the ROM's rhythm rows. The carrier's
// level is the channel's volume (0 loudest, 3 dB steps), kept apart from the
// patch: the patch's carrier tl is 0.
#include <array>
#include <cstdint>

#include "fm/chip.hpp"
#include "fm/patch.hpp"
#include "fm/register_class.hpp"

namespace tonecap {

// The eight user-patch registers (0x00-0x07) of every ROM voice of a chip,
// then its three rhythm rows: bd (modulator, carrier), hh and sd (the
// modulator slot is hh, the carrier slot sd), tom and cym (likewise).
struct OpllRom {
  std::array<std::array<uint8_t, 8>, 15> voices;
  std::array<std::array<uint8_t, 8>, 3> rhythm;
};
const OpllRom& opllRom(ChipType type);

// A 2-operator patch from the eight user-patch register bytes (the
// carrier's tl 0), tagged with `preset`.
FmPatch opllPatchFromRegisters(const std::array<uint8_t, 8>& r, uint8_t preset = 0);
// The eight user-patch register bytes of a two-operator patch (its carrier
// tl left out): the inverse of opllPatchFromRegisters.
std::array<uint8_t, 8> opllRegistersOf(const FmPatch& p);
// The drum as the chip's ROM plays it: bd two operators, the others one.
FmPatch opllDrumPatch(ChipType type, Rhythm drum);

class OpllRegisters {
public:
  static constexpr Family kFamily = Family::OPLL;
  static constexpr unsigned kChannels = 9;
  // Channels 0-8, then the drums bd, sd, tom, cym, hh (0x0E bits 4 to 0).
  static constexpr unsigned kVoices = kChannels + 5;
  // [0] what the voice plays: a channel's instrument (0-15) or 0x10 + drum;
  // [1-8] registers 0x00-0x07 when it plays the user patch (0 otherwise);
  // [9] 1 on a VRC7 (its own ROM).
  using Key = std::array<uint8_t, 10>;

  OpllRegisters() { setChip({ChipType::YM2413, 0}); }
  explicit OpllRegisters(ChipId id) { setChip(id); }

  void setChip(ChipId id);
  ChipId chip() const { return id_; }

  // Every register 0: the rhythm mode off, nothing keyed on.
  void reset() { regs_.fill(0); }

  // One register write (the chip has one port). Returns the voices it keys
  // on: bit c for channel c, bit 9 + d for drum d.
  uint32_t write(uint8_t /*port*/, uint8_t reg, uint8_t value) {
    if (reg >= 0x40 || (reg >= 0x10 && (reg & 0x0F) > 8)) return 0;
    const uint8_t before = regs_[reg];
    regs_[reg] = value;
    if (reg == 0x0E) return rhythm_ ? drumKeyOns(before, value) : 0;
    if ((reg & 0xF0) != 0x20 || !(value & ~before & 0x10)) return 0;
    const unsigned c = reg & 0x0F;
    if (!(keyMask_ >> c & 1) || (c >= 6 && rhythmOn())) return 0;
    return 1u << c;
  }

  // A write that keys a channel or a drum on from every state that allows it.
  static bool looksLikeKeyOn(ChipType type, uint8_t port, uint8_t reg, uint8_t value);

  Key key(unsigned v) const {
    Key k{};
    k[9] = id_.type == ChipType::VRC7;
    if (v >= kChannels) {
      k[0] = static_cast<uint8_t>(0x10 + v - kChannels);
      return k;
    }
    k[0] = regs_[0x30 + v] >> 4;
    if (k[0] == 0)
      for (unsigned r = 0; r < 8; ++r) k[1 + r] = regs_[r];
    return k;
  }
  // The patch of voice v: a channel's user patch or ROM voice, or a drum.
  FmPatch patch(unsigned v) const;
  // The voice's channel (a drum's: 6 bd, 7 hh and sd, 8 tom and cym), the
  // note its block and 9-bit f-number sound at `clock` Hz,
  //   f = fnum * (clock / 72) * 2^(block - 1) / 2^18,
  // and its volume nibble.
  KeyOnInfo keyOnInfo(unsigned v, uint32_t clock) const;
  void describe(CapturedPatch&, unsigned) const {}

  // Whether the rhythm mode is on (never on a VRC7).
  bool rhythmOn() const { return rhythm_ && (regs_[0x0E] & 0x20); }
  static constexpr Rhythm drumOf(unsigned v) { return static_cast<Rhythm>(v - kChannels + 1); }

private:
  // The drums a write of 0x0E keys on: bits 4-0 that are set now and were
  // not set (or the mode was off) before, while bit 5 is set.
  static uint32_t drumKeyOns(uint8_t before, uint8_t value) {
    if (!(value & 0x20)) return 0;
    const unsigned keyed = value & 0x1F & ~(before & 0x20 ? before : 0u);
    uint32_t voices = 0;
    for (unsigned bit = 0; bit < 5; ++bit)
      if (keyed >> bit & 1) voices |= 1u << (kChannels + 4 - bit);
    return voices;
  }

  std::array<uint8_t, 0x40> regs_{};
  ChipId id_{ChipType::YM2413, 0};
  uint32_t keyMask_ = 0x1FF;
  uint16_t divider_ = 72;
  bool rhythm_ = true;
};

static_assert(RegisterClass<OpllRegisters>);

}  // namespace tonecap
