#pragma once
// The register class of one OPN-family chip (YM2612, YM3438, YM2203,
// YM2608, YM2610, YM2610B): the raw registers of both ports, and the patch
// of a channel decoded from them on demand.
//
//   reg          bits                           per
//   0x28 (port 0) key on/off: 7-4 operators,     chip
//                2-0 channel code (0-2, 4-6)
//   0x2B (port 0) DAC enable: bit 7 (YM2612)     chip
//   0x30-0x9F    operator fields (fm/patch.hpp)  reg + 4*slot + channel
//   0xA0-0xA2    f-number, low 8 bits            channel
//   0xA4-0xA6    block (5-3), f-number high (2-0) channel
//   0xB0-0xB2    fb, alg                         channel
//   0xB4-0xB6    L, R, ams, fms (not YM2203)     channel
//
// Port 1 serves channels 4-6 with the same layout (address bit 8 here).
// Registers below 0x30 other than 0x28 and 0x2B are SSG, ADPCM, rhythm and
// timer registers on these chips and are not kept.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "fm/chip.hpp"
#include "fm/patch.hpp"
#include "fm/register_class.hpp"

namespace tonecap {

class OpnRegisters {
public:
  static constexpr Family kFamily = Family::OPN;
  static constexpr unsigned kVoices = 6;
  // 0x30-0x90 of each operator (7 bytes a slot), then 0xB0 and 0xB4.
  using Key = std::array<uint8_t, 30>;

  OpnRegisters() { setChip(kFirstYM2612); }
  explicit OpnRegisters(ChipId id) { setChip(id); }

  // The chip this shadow stands for; the YM2610B, say, is decided per file.
  void setChip(ChipId id);
  ChipId chip() const { return id_; }

  // Every register 0 and the DAC off: a chip as it is at the start of a log.
  void reset();

  // One register write. Returns the channel (bit c for channel index 0-5)
  // that the write keys on: key-offs, channel codes 3 and 7, channels the
  // chip lacks and channel 6 while the YM2612's DAC plays are not key-ons.
  uint32_t write(uint8_t port, uint8_t reg, uint8_t value) {
    if (reg >= 0x30) {
      regs_[(port & 1u) << 8 | reg] = value;
      return 0;
    }
    if (port != 0) return 0;
    if (reg == 0x28) return keyOn(value);
    if (reg == 0x2B && dacRule_) dac_ = (value & 0x80) != 0;
    return 0;
  }

  // Whether a write to register 0x28 of port 0 with this value is a key-on
  // of some channel of this chip type, whatever the chip's state.
  static bool looksLikeKeyOn(ChipType type, uint8_t port, uint8_t reg, uint8_t value);

  Key key(unsigned c) const {
    const uint8_t* ch = regs_.data() + ((c / 3) << 8 | (c % 3));
    // Spelled out by index, without loops: it runs at every key-on. Byte
    // 7s + r is register 0x30 + 0x10r of slot s.
    return [ch]<size_t... i>(std::index_sequence<i...>) {
      return Key{ch[4 * (i / 7) + 0x30 + 0x10 * (i % 7)]..., ch[0xB0], ch[0xB4]};
    }(std::make_index_sequence<28>{});
  }
  // The patch programmed into channel index c (0-5).
  FmPatch patch(unsigned c) const;
  // The channel, and the note its block and f-number sound at `clock` Hz:
  //   f = fnum * (clock / divider) * 2^(block - 1) / 2^20.
  KeyOnInfo keyOnInfo(unsigned c, uint32_t clock) const;
  void describe(CapturedPatch&, unsigned) const {}

private:
  uint32_t keyOn(uint8_t value) const {
    static constexpr int8_t kChannel[8] = {0, 1, 2, -1, 3, 4, 5, -1};
    const int c = kChannel[value & 7];
    if (c < 0 || !(keyMask_ >> c & 1)) return 0;
    if (c == 5 && dac_) return 0;
    if ((value & 0xF0) == 0) return 0;  // key-off
    return 1u << c;
  }

  std::array<uint8_t, 0x200> regs_{};
  ChipId id_{};
  uint32_t keyMask_ = 0x3F;
  uint16_t divider_ = 144;
  bool lfo_ = true;
  bool dacRule_ = true;
  bool dac_ = false;
  mutable NoteMemo notes_;
};

static_assert(RegisterClass<OpnRegisters>);

}  // namespace tonecap
