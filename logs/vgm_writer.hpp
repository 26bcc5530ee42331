#pragma once
// Builds small VGM images of YM2612 and YM2413 writes: the preview notes,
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

class VgmBuilder {
public:
  // Version 1.50 and later place the data at 0x34 + dataOffset.
  explicit VgmBuilder(uint32_t version = 0x171, uint32_t dataOffset = 0xCC);

  VgmBuilder& raw(std::initializer_list<uint8_t> bytes);
  VgmBuilder& raw(const std::vector<uint8_t>& bytes);
  VgmBuilder& ym(uint8_t port, uint8_t reg, uint8_t value);
  VgmBuilder& opll(uint8_t reg, uint8_t value, bool second = false);  // 0x51 (0xA1)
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
