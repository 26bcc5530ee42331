#pragma once
// The register shadow of one OPN-family chip (YM2612, YM2203, YM2608,
// YM2610, YM2610B): the raw registers of both ports, and the patch of a
// channel decoded from them on demand. It only shadows registers; what is
// captured at a key-on is the run's business.
//
//   reg          bits                           per
//   0x28 (port 0) key on/off: 7-4 operators,     chip
//                2-0 channel code (0-2, 4-6)
//   0x2B (port 0) DAC enable: bit 7 (YM2612)     chip
//   0x30-0x9F    operator fields (opn/patch.hpp) reg + 4*slot + channel
//   0xB0-0xB2    fb, alg                         channel
//   0xB4-0xB6    L, R, ams, fms (not YM2203)     channel
//
// Port 1 serves channels 4-6 with the same layout (address bit 8 here).
// Registers below 0x30 other than 0x28 and 0x2B are SSG, ADPCM, rhythm and
// timer registers on these chips and are not kept.
#include <array>
#include <cstdint>

#include "opn/chip.hpp"
#include "opn/patch.hpp"

namespace tonecap {

class OpnRegisters {
public:
  OpnRegisters() { setChip(kFirstYM2612); }
  explicit OpnRegisters(ChipId id) { setChip(id); }

  // The chip this shadow stands for; the YM2610B, say, is decided per file.
  void setChip(ChipId id);
  ChipId chip() const { return id_; }

  // Every register 0 and the DAC off: a chip as it is at the start of a log.
  void reset();

  // One register write. Returns the channel index (0-5) that the write keys
  // on, or -1: key-offs, channel codes 3 and 7, channels the chip lacks and
  // channel 6 while the YM2612's DAC plays are not key-ons.
  int write(uint8_t port, uint8_t reg, uint8_t value) {
    if (reg >= 0x30) {
      regs_[(port & 1u) << 8 | reg] = value;
      return -1;
    }
    if (port != 0) return -1;
    if (reg == 0x28) return keyOn(value);
    if (reg == 0x2B && dacRule_) dac_ = (value & 0x80) != 0;
    return -1;
  }

  // Whether a write to register 0x28 of port 0 with this value is a key-on
  // of some channel of this chip type, whatever the chip's state.
  static bool isKeyOn(ChipType type, uint8_t port, uint8_t reg, uint8_t value);

  // The patch programmed into channel index c (0-5), tagged with this chip.
  ins_t patch(unsigned c) const;
  // The registers patch(c) reads: 0x30-0x90 of each operator, then 0xB0, 0xB4.
  PatchRegisters patchRegisters(unsigned c) const {
    PatchRegisters r{};
    const unsigned base = (c / 3) << 8 | (c % 3);
    for (unsigned s = 0; s < 4; ++s)
      for (unsigned k = 0; k < 7; ++k) r[7 * s + k] = regs_[base + 4 * s + 0x30 + 0x10 * k];
    r[28] = regs_[base + 0xB0];
    r[29] = regs_[base + 0xB4];
    return r;
  }

  bool dacEnabled() const { return dac_; }

private:
  int keyOn(uint8_t value) const {
    static constexpr int8_t kChannel[8] = {0, 1, 2, -1, 3, 4, 5, -1};
    const int c = kChannel[value & 7];
    if (c < 0 || !(keyMask_ >> c & 1)) return -1;
    if (c == 5 && dac_) return -1;
    if ((value & 0xF0) == 0) return -1;  // key-off
    return c;
  }

  std::array<uint8_t, 0x200> regs_{};
  ChipId id_{};
  uint8_t keyMask_ = 0x3F;
  bool lfo_ = true;
  bool dacRule_ = true;
  bool dac_ = false;
};

}  // namespace tonecap
