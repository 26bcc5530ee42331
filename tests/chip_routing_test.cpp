// Which chip each VGM command reaches, and what the header says about the
// chip variants.
#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "batch/log_reader.hpp"
#include "logs/command.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

ChipSelection everyChip() {
  ChipSelection s;
  s.setAll();
  s.dual = true;
  return s;
}

TEST(ChipRouting, EveryFmCommandReachesItsOwnChipAndPort) {
  struct Row {
    uint8_t code;
    ChipId chip;
    uint8_t port;
  } rows[] = {
      {0x52, {ChipType::YM2612, 0}, 0}, {0x53, {ChipType::YM2612, 0}, 1}, {0xA2, {ChipType::YM2612, 1}, 0},
      {0xA3, {ChipType::YM2612, 1}, 1}, {0x54, {ChipType::YM2151, 0}, 0}, {0xA4, {ChipType::YM2151, 1}, 0},
      {0x55, {ChipType::YM2203, 0}, 0}, {0xA5, {ChipType::YM2203, 1}, 0}, {0x56, {ChipType::YM2608, 0}, 0},
      {0x57, {ChipType::YM2608, 0}, 1}, {0xA6, {ChipType::YM2608, 1}, 0}, {0xA7, {ChipType::YM2608, 1}, 1},
      {0x58, {ChipType::YM2610, 0}, 0}, {0x59, {ChipType::YM2610, 0}, 1}, {0xA8, {ChipType::YM2610, 1}, 0},
      {0xA9, {ChipType::YM2610, 1}, 1}, {0x51, {ChipType::YM2413, 0}, 0}, {0xA1, {ChipType::YM2413, 1}, 0},
  };
  for (const Row& row : rows) {
    const Family family = familyOf(row.chip.type);
    // The level of operator 1 of the first channel the port serves (the
    // OPLL's user patch, which its channels play at instrument 0).
    const uint8_t reg = family == Family::OPM ? 0x60 : family == Family::OPLL ? 0x02 : 0x40;
    LogCapture log;
    LogReader p;
    p.chips = everyChip();
    p.parse(VgmBuilder().raw({row.code, reg, 0x2D}).end().build());
    for (unsigned slot = 0; slot < kChipSlots; ++slot) {
      const bool target = slot == chipSlot(row.chip);
      const auto* opm = p.capture().registers<OpmRegisters>(slot);
      const auto* opll = p.capture().registers<OpllRegisters>(slot);
      const FmPatch patch = opm    ? opm->patch(0)
                            : opll ? opll->patch(0)
                                   : p.capture().registers<OpnRegisters>(slot)->patch(row.port * 3);
      EXPECT_EQ(patch.op[0].tl, target ? 0x2D : 0) << std::hex << int(row.code) << " slot " << slot;
    }
    EXPECT_EQ(VGM::commandInfo(row.code, 0x171).chip, row.chip);
    EXPECT_EQ(VGM::commandInfo(row.code, 0x171).port, row.port);
  }
}

// A header with `clock` at `at`, and the data at 0x100.
std::vector<uint8_t> withClock(size_t at, uint32_t clock, std::vector<uint8_t> commands, uint32_t dataOffset = 0xCC) {
  auto image = VgmBuilder(0x171, dataOffset).raw(commands).end().build();
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(clock >> (8 * i));
  return image;
}

TEST(ChipVariants, HeaderClockBit31) {
  struct Case {
    const char* name;
    size_t at;
    uint32_t clock;
    std::vector<uint8_t> keyOn;  // a key-on of the chip's channel index 0
    ChipType captured;           // ChipType::YM2612 with `none`: nothing captured
    bool none;
  } cases[] = {
      {"ym2610", 0x4C, 8000000, {0x58, 0x28, 0xF0}, ChipType::YM2610, true},  // code 0: no channel
      {"ym2610b", 0x4C, 0x80000000u | 8000000, {0x58, 0x28, 0xF0}, ChipType::YM2610B, false},
      {"ym2164", 0x30, 0x80000000u | 3579545, {0x54, 0x08, 0x78}, ChipType::YM2164, false},
      {"ym2151", 0x30, 3579545, {0x54, 0x08, 0x78}, ChipType::YM2151, false},
      {"ym3438", 0x2C, 0x80000000u | 7670454, {0x52, 0x28, 0xF0}, ChipType::YM3438, false},
      {"ym2612", 0x2C, 7670454, {0x52, 0x28, 0xF0}, ChipType::YM2612, false},
      // The YM2413 clock's bit 31 is a VRC7, as libvgm's VGM player reads it.
      {"vrc7", 0x10, 0x80000000u | 3579545, {0x51, 0x20, 0x10}, ChipType::VRC7, false},
      {"ym2413", 0x10, 3579545, {0x51, 0x20, 0x10}, ChipType::YM2413, false},
  };
  for (const Case& c : cases) {
    LogCapture log;
    LogReader p;
    p.chips = everyChip();
    p.parse(withClock(c.at, c.clock, c.keyOn));
    if (c.none) {
      EXPECT_TRUE(p.instruments.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(p.instruments.size(), 1u) << c.name;
    EXPECT_EQ(p.instruments[0].chip.type, c.captured) << c.name;
  }
}

TEST(ChipVariants, ClockFieldsBehindTheDataStartAreCommands) {
  // Data at 0x40 (offset 0x0C): the bytes at 0x4C are commands, not the
  // YM2610 clock, so their bit 31 says nothing about the chip.
  std::vector<uint8_t> commands(0x0C, 0x62);
  commands.insert(commands.end(), {0x62, 0x62, 0x62, 0x80});  // 0x4C..0x4F; 0x80 is a DAC command
  commands.insert(commands.end(), {0x58, 0x28, 0xF1});
  LogCapture log;
  LogReader p;
  p.chips = everyChip();
  p.parse(VgmBuilder(0x171, 0x0C).raw(commands).end().build());
  ASSERT_EQ(p.instruments.size(), 1u);
  EXPECT_EQ(p.instruments[0].chip.type, ChipType::YM2610);
}

TEST(ChipVariants, SecondChipDataBlockDoesNotEndTheWalk) {
  // A block of the second chip (size bit 31) followed by a key-on: today's
  // logs with sample data for both chips of a pair.
  LogCapture log;
  LogReader p;
  p.parse(VgmBuilder().raw({0x67, 0x66, 0x82, 0x02, 0, 0, 0x80, 0xAA, 0xBB}).keyOn(0).end().build());
  EXPECT_EQ(p.instruments.size(), 1u);
}

}  // namespace
}  // namespace tonecap::test
