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

// The level of operator 1 of the first channel a port serves, as the
// register class in `slot` decodes it.
int firstLevel(const Capture& c, unsigned slot, unsigned port) {
  if (const auto* opm = c.registers<OpmRegisters>(slot)) return opm->patch(0).op[0].tl;
  if (const auto* opl = c.registers<OplRegisters>(slot)) return opl->patch(port * 9).op[0].tl;
  if (const auto* opll = c.registers<OpllRegisters>(slot)) return opll->patch(0).op[0].tl;
  return c.registers<OpnRegisters>(slot)->patch(port * 3).op[0].tl;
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
      {0xA9, {ChipType::YM2610, 1}, 1}, {0x5A, {ChipType::YM3812, 0}, 0}, {0xAA, {ChipType::YM3812, 1}, 0},
      {0x5B, {ChipType::YM3526, 0}, 0}, {0xAB, {ChipType::YM3526, 1}, 0}, {0x5C, {ChipType::Y8950, 0}, 0},
      {0xAC, {ChipType::Y8950, 1}, 0},  {0x5E, {ChipType::YMF262, 0}, 0}, {0x5F, {ChipType::YMF262, 0}, 1},
      {0xAE, {ChipType::YMF262, 1}, 0}, {0xAF, {ChipType::YMF262, 1}, 1}, {0x51, {ChipType::YM2413, 0}, 0},
      {0xA1, {ChipType::YM2413, 1}, 0},
  };
  for (const Row& row : rows) {
    const Family family = familyOf(row.chip.type);
    // The level of operator 1 of the first channel the port serves (the
    // OPLL's user patch, which its channels play at instrument 0).
    const uint8_t reg = family == Family::OPM ? 0x60 : family == Family::OPLL ? 0x02 : 0x40;
    std::vector<uint8_t> commands;
    // The OPL3's register set 1 is there in OPL3 mode only.
    if (family == Family::OPL && row.port == 1) commands = {row.code, 0x05, 0x01};
    commands.insert(commands.end(), {row.code, reg, 0x2D});
    LogCapture log;
    LogReader p;
    p.chips = everyChip();
    p.parse(VgmBuilder().raw(commands).end().build());
    for (unsigned slot = 0; slot < kChipSlots; ++slot)
      EXPECT_EQ(firstLevel(p.capture(), slot, row.port), slot == chipSlot(row.chip) ? 0x2D : 0)
          << std::hex << int(row.code) << " slot " << slot;
    EXPECT_EQ(VGM::commandInfo(row.code, 0x171).kind, VGM::CommandKind::ChipWrite);
    EXPECT_EQ(VGM::commandInfo(row.code, 0x171).chip, row.chip);
    EXPECT_EQ(VGM::commandInfo(row.code, 0x171).port, row.port);
  }
}

// 0xD0 pp aa dd: the YMF278B's FM part on ports 0 and 1 (bit 7 of pp the
// second chip); port 2, the wavetable, is stepped over without ending the walk.
TEST(ChipRouting, Ymf278bPortByteNamesTheChipAndThePort) {
  struct Row {
    uint8_t pp;
    ChipId chip;
    int port;  // -1: no FM write
  } rows[] = {
      {0x00, {ChipType::YMF278B, 0}, 0}, {0x01, {ChipType::YMF278B, 0}, 1}, {0x80, {ChipType::YMF278B, 1}, 0},
      {0x81, {ChipType::YMF278B, 1}, 1}, {0x02, {ChipType::YMF278B, 0}, -1}, {0x82, {ChipType::YMF278B, 1}, -1},
  };
  for (const Row& row : rows) {
    const uint8_t setPort = static_cast<uint8_t>((row.pp & 0x80) | 1);
    LogCapture log;
    LogReader p;
    p.chips = everyChip();
    p.parse(VgmBuilder().raw({0xD0, setPort, 0x05, 0x01, 0xD0, row.pp, 0x40, 0x2D, 0x5A, 0x40, 0x11}).end().build());
    for (unsigned slot = 0; slot < kChipSlots; ++slot) {
      if (slot == chipSlot({ChipType::YM3812, 0})) continue;
      EXPECT_EQ(firstLevel(p.capture(), slot, row.port < 0 ? 0 : row.port),
                slot == chipSlot(row.chip) && row.port >= 0 ? 0x2D : 0)
          << std::hex << int(row.pp) << " slot " << slot;
    }
    // The walk goes on after it.
    EXPECT_EQ(firstLevel(p.capture(), chipSlot({ChipType::YM3812, 0}), 0), 0x11);
  }
  EXPECT_EQ(VGM::commandInfo(0xD0, 0x171).kind, VGM::CommandKind::PortWrite);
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
