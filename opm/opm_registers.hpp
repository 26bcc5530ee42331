#pragma once
// The register shadow of one YM2151 (OPM) or YM2164: the raw registers, the
// LFO depths, and the patch of a channel decoded from them on demand.
//
//   reg          bits                                        per
//   0x08         key on: 6-3 operators (C2 C1 M2 M1), 2-0 ch  chip
//   0x0F         ne (7), nfrq (4-0)                          chip
//   0x18         lfrq                                        chip
//   0x19         bit 7 = 0: amd (6-0); bit 7 = 1: pmd (6-0)  chip
//   0x1B         CT (7-6), wf (1-0)                          chip
//   0x20-0x27    R, L (7-6), fb (5-3), con (2-0)             channel
//   0x28-0x37    key code, key fraction                      channel
//   0x38-0x3F    pms (6-4), ams (1-0)                        channel
//   0x40-0xFF    operator fields (opn/patch.hpp)             reg + 8*slot + channel
//
// Slots 0-3 are M1, M2, C1, C2: the same roles as OPN's operators 1, 3, 2, 4.
#include <array>
#include <cstdint>

#include "opn/chip.hpp"
#include "opn/patch.hpp"

namespace tonecap {

class OpmRegisters {
public:
  OpmRegisters() = default;
  explicit OpmRegisters(ChipId id) : id_(id) {}

  void setChip(ChipId id) { id_ = id; }
  ChipId chip() const { return id_; }

  // Every register and both LFO depths 0.
  void reset();

  // One register write. Returns the channel (0-7) that the write keys on
  // (register 0x08 with any operator bit set), or -1.
  int write(uint8_t reg, uint8_t value) {
    if (reg == 0x19) {
      (value & 0x80 ? pmd_ : amd_) = value & 0x7F;
      return -1;
    }
    regs_[reg] = value;
    if (reg == 0x08 && (value & 0x78) != 0) return value & 7;
    return -1;
  }

  static bool isKeyOn(uint8_t reg, uint8_t value) { return reg == 0x08 && (value & 0x78) != 0; }

  // The patch programmed into channel c (0-7), tagged with this chip, with
  // the chip's LFO and noise registers as they stand now.
  ins_t patch(unsigned c) const;
  // The registers of channel c that the patch's own fields come from (the
  // chip's LFO and noise registers not among them): 0x40-0xE0 of each
  // operator, then 0x20 and 0x38.
  PatchRegisters patchRegisters(unsigned c) const {
    PatchRegisters r{};
    c &= 7;
    for (unsigned s = 0; s < 4; ++s)
      for (unsigned k = 0; k < 6; ++k) r[6 * s + k] = regs_[0x40 + 0x20 * k + 8 * s + c];
    r[24] = regs_[0x20 + c];
    r[25] = regs_[0x38 + c];
    return r;
  }

private:
  std::array<uint8_t, 0x100> regs_{};
  uint8_t amd_ = 0, pmd_ = 0;
  ChipId id_{ChipType::YM2151, 0};
};

}  // namespace tonecap
