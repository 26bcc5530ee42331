#pragma once
// Builds small VGM images of YM2612, YM2413 and YMF262 writes: the preview notes,
// and the logs of tests, benchmarks and the bundled examples. A header with
// the fields a player looks at, then a command stream.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "fm/patch.hpp"

namespace tonecap::gen {

// One register write to an OPN chip.
struct RegWrite {
  uint8_t port, reg, value;
};
// Every patch register of OPN channel index c (0-5) from `patch`.
std::vector<RegWrite> opnPatchWrites(unsigned c, const FmPatch& patch);
// Register 0x28 keying channel index c on with all four operators.
RegWrite opnKeyOn(unsigned c);
// The YM2413 user patch (registers 0x00-0x07) of a two-operator OPLL patch;
// the carrier's level is the channel's, not the patch's.
std::vector<RegWrite> opllPatchWrites(const FmPatch& patch);

// An OPL patch set up on a YMF262 (port 0 or 1) in OPL3 mode, so that every
// waveform plays: a two-operator patch on channel 0, a four-operator one on
// the pair of channels 0 and 3, a drum in the rhythm mode on channels 6-8
// (its own slots; the other drums' slots stay as they are, unkeyed). Every
// channel written sends its sound left and right (0xC0 bits 5-4).
//
//   port 1  0x05  bit 0 OPL3 mode      0x04  bit 0 channels 0 and 3 paired
//   0xBD    bit 5 rhythm mode, bits 4-0 bd sd tom cym hh keyed
//   0xC0+c  bits 5-4 right, left; bits 3-1 fb; bit 0 cnt
std::vector<RegWrite> oplPatchWrites(const FmPatch& patch);
// The writes that key that patch on (`on`) or off at `block` (0-7) and the
// 10-bit `fnum`: 0xA0/0xB0 of channel 0, or, for a drum, the pitch of
// channels 6-8 and its bit of 0xBD.
//   0xB0+c  bit 5 key, bits 4-2 block, bits 1-0 fnum bits 9-8
std::vector<RegWrite> oplKeyWrites(const FmPatch& patch, uint8_t block, uint16_t fnum, bool on);
// The rhythm mode's slots: bd on both of channel 6 (0x10, 0x13), hh and sd
// on channel 7's modulator and carrier (0x11, 0x14), tom and cym on channel
// 8's (0x12, 0x15). The slot of a one-operator drum, and its bit of 0xBD.
uint8_t oplDrumSlot(Rhythm drum);
constexpr uint8_t oplDrumBit(Rhythm drum) { return static_cast<uint8_t>(1u << (5 - static_cast<unsigned>(drum))); }

class VgmBuilder {
public:
  // Version 1.50 and later place the data at 0x34 + dataOffset.
  explicit VgmBuilder(uint32_t version = 0x171, uint32_t dataOffset = 0xCC);

  VgmBuilder& raw(std::initializer_list<uint8_t> bytes);
  VgmBuilder& raw(const std::vector<uint8_t>& bytes);
  VgmBuilder& ym(uint8_t port, uint8_t reg, uint8_t value);
  VgmBuilder& opll(uint8_t reg, uint8_t value, bool second = false);  // 0x51 (0xA1)
  VgmBuilder& opl3(uint8_t port, uint8_t reg, uint8_t value);          // 0x5E, 0x5F
  // The header's clock fields (offset, value) in place of the YM2612's at 0x2C.
  VgmBuilder& clocks(std::initializer_list<std::pair<uint8_t, uint32_t>> fields);
  // Every patch register of FM channel index c (0-5) from `patch`.
  VgmBuilder& patch(unsigned c, const FmPatch& patch);
  VgmBuilder& keyOn(unsigned c);   // 0x28 with all four operator bits
  VgmBuilder& keyOff(unsigned c);
  VgmBuilder& wait(uint16_t samples);
  VgmBuilder& end();               // 0x66

  std::vector<uint8_t> build() const;

private:
  uint32_t version_;
  uint32_t dataOffset_;
  std::vector<std::pair<uint8_t, uint32_t>> clocks_{{0x2C, 7670454}};
  std::vector<uint8_t> commands_;
};

}  // namespace tonecap::gen
