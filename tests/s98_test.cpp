// The S98 reader: which device of the table each write reaches, waits and
// unknown devices stepped over, the end and truncation of the dump data.
#include <gtest/gtest.h>

#include "recording_sink.hpp"
#include "tools/log_writer.hpp"
#include "logs/s98.hpp"

namespace tonecap::test {
namespace {

using gen::S98Builder;
namespace dev = gen::s98;

constexpr ChipId chip(ChipType t, uint8_t index = 0) { return {t, index}; }

struct Walked {
  S98Header header;
  WalkEnd end = WalkEnd::EndOfData;
  std::vector<ChipWrite> writes;
};

Walked walk(const std::vector<uint8_t>& image) {
  Walked w;
  w.header = parseS98Header(image);
  RecordingSink sink;
  if (w.header.ok) w.end = walkS98(image, w.header, sink);
  w.writes = std::move(sink.writes);
  return w;
}

// Writes one value to both ports of devices 0-5, register 0x30 + device.
S98Builder touchDevices(S98Builder b) {
  for (unsigned d = 0; d < 6; ++d)
    for (unsigned port = 0; port < 2; ++port)
      b.write(d, port, static_cast<uint8_t>(0x30 + d), static_cast<uint8_t>(port));
  b.end();
  return b;
}

struct TableCase {
  const char* name;
  S98Builder builder;
  const char* format;
  std::vector<ChipWrite> expect;
};

class DeviceTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(DeviceTable, WritesReachTheChipOfTheirDevice) {
  const TableCase& c = GetParam();
  Walked w = walk(c.builder.build());
  ASSERT_TRUE(w.header.ok) << w.header.error;
  EXPECT_EQ(w.header.formatName(), c.format);
  EXPECT_EQ(w.end, WalkEnd::EndCommand);
  EXPECT_EQ(w.writes, c.expect);
}

std::vector<TableCase> tableCases() {
  using T = ChipType;
  auto both = [](ChipId id, uint8_t reg) {
    return std::vector<ChipWrite>{{id, 0, reg, 0}, {id, 1, reg, 1}};
  };
  auto cat = [](std::initializer_list<std::vector<ChipWrite>> parts) {
    std::vector<ChipWrite> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::vector<ChipWrite> impliedYM2608 = both(chip(T::YM2608), 0x30);
  return {
      // The PSG is stepped over; the second OPNA is chip 1; the OPM
      // and the OPN have one port, so their odd codes reach nothing.
      {"v3_mixed_table",
       touchDevices(S98Builder(3)
                        .device(dev::kOpn2, 7670454)
                        .device(dev::kOpna, 7987200)
                        .device(dev::kPsg, 3993600)
                        .device(dev::kOpna, 7987200)
                        .device(dev::kOpm, 4000000)
                        .device(dev::kOpn, 3993600)),
       "S98 v3",
       cat({both(chip(T::YM2612), 0x30), both(chip(T::YM2608), 0x31), both(chip(T::YM2608, 1), 0x33),
            {{chip(T::YM2151), 0, 0x34, 0}, {chip(T::YM2203), 0, 0x35, 0}}})},
      {"v3_no_table_is_one_ym2608", touchDevices(S98Builder(3)), "S98 v3", impliedYM2608},
      {"v2_two_opn",
       touchDevices(S98Builder(2).device(dev::kOpn, 3993600).device(dev::kOpn, 3993600)),
       "S98 v2", {{chip(T::YM2203), 0, 0x30, 0}, {chip(T::YM2203, 1), 0, 0x31, 0}}},
      {"v2_no_table_is_one_ym2608", touchDevices(S98Builder(2)), "S98 v2", impliedYM2608},
      // Versions 0 and 1 have no device table: a title at 0x20 (as the tag
      // offset says), or anything else there, is not one.
      {"v1_is_one_ym2608", touchDevices(S98Builder(1)), "S98 v1", impliedYM2608},
      {"v1_title_at_0x20", touchDevices(S98Builder(1).title("Opening Theme (PC-98 version)")), "S98 v1", impliedYM2608},
      {"v1_table_is_not_read", touchDevices(S98Builder(1).device(dev::kDcsg, 3579545).device(dev::kOpn2, 7670454)),
       "S98 v1", impliedYM2608},
      {"v0_is_one_ym2608", touchDevices(S98Builder(0).title("Song")), "S98 v0", impliedYM2608},
      // Version 2 lists devices up to a type 0; a title after the table.
      {"v2_table_then_title", touchDevices(S98Builder(2).device(dev::kOpn2, 7670454).title("Song")), "S98 v2",
       both(chip(T::YM2612), 0x30)},
      // The OPLL has one port: a YM2413 per device, chips 0 and 1.
      {"v3_two_opll", touchDevices(S98Builder(3).device(dev::kOpll, 3579545).device(dev::kOpll, 3579545)), "S98 v3",
       {{chip(T::YM2413), 0, 0x30, 0}, {chip(T::YM2413, 1), 0, 0x31, 0}}},
      // OPL and OPL2 have one port, the OPL3 two.
      {"v3_opl_devices",
       touchDevices(S98Builder(3).device(dev::kOpl, 3579545).device(dev::kOpl2, 3579545).device(dev::kOpl3, 14318180)),
       "S98 v3", cat({{{chip(T::YM3526), 0, 0x30, 0}, {chip(T::YM3812), 0, 0x31, 0}}, both(chip(T::YMF262), 0x32)})},
      // A third chip of a type has no shadow.
      {"v3_three_opn2",
       touchDevices(S98Builder(3).device(dev::kOpn2, 1).device(dev::kOpn2, 1).device(dev::kOpn2, 1)), "S98 v3",
       cat({both(chip(T::YM2612), 0x30), both(chip(T::YM2612, 1), 0x31)})},
  };
}

INSTANTIATE_TEST_SUITE_P(S98, DeviceTable, ::testing::ValuesIn(tableCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Waits are stepped over by their length. The n-sync counts are built from
// bytes that would read as device writes if the walk were off by one.
TEST(S98Walk, WaitsAreSteppedOver) {
  const ChipId opna = chip(ChipType::YM2608);
  auto image = S98Builder(3)
                   .sync()
                   .write(0, 0, 0x40, 0x11)
                   .syncs(2)                   // FE 00
                   .syncs(0x83)                // FE 81 01
                   .raw({0xFE, 0x80, 0x80, 0x02})
                   .write(0, 1, 0x41, 0x22)
                   .end()
                   .write(0, 0, 0x42, 0x33)   // after the end: never reached
                   .build();
  Walked w = walk(image);
  EXPECT_EQ(w.end, WalkEnd::EndCommand);
  EXPECT_EQ(w.writes, (std::vector<ChipWrite>{{opna, 0, 0x40, 0x11}, {opna, 1, 0x41, 0x22}}));
}

// A count near 2^63 syncs is more samples than the clock holds: time stays
// at its largest value instead of wrapping back toward the start.
TEST(S98Walk, HugeWaitsNeverRunTimeBack) {
  S98Builder b(3);
  b.write(0, 0, 0x40, 0x11).syncs(1000).write(0, 0, 0x40, 0x22);
  for (int i = 0; i < 3; ++i) b.raw({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}).write(0, 0, 0x40, 0x33);
  const std::vector<uint8_t> image = b.end().build();
  const S98Header h = parseS98Header(image);
  ASSERT_TRUE(h.ok);
  RecordingSink sink;
  walkS98(image, h, sink);
  // 1000 syncs of 10 ms: 441,000 samples.
  EXPECT_EQ(sink.times, (std::vector<uint64_t>{0, 441000, UINT64_MAX, UINT64_MAX, UINT64_MAX}));
}

TEST(S98Walk, EndsAtTheEndOfTheDataWithoutReadingPastIt) {
  const ChipId opna = chip(ChipType::YM2608);
  struct Case {
    const char* name;
    std::vector<uint8_t> tail;
    WalkEnd end;
  };
  const std::vector<Case> cases = {
      {"no_end_command", {}, WalkEnd::EndOfData},
      {"write_cut_after_register", {0x00, 0x28}, WalkEnd::Cut},
      {"write_cut_after_code", {0x01}, WalkEnd::Cut},
      {"count_cut", {0xFE, 0x81}, WalkEnd::Cut},
      {"count_missing", {0xFE}, WalkEnd::Cut},
      {"reserved_code", {0x80, 0x00, 0x28, 0xF0}, WalkEnd::Reserved},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = S98Builder(3).write(0, 0, 0x40, 0x11).build();
    image.insert(image.end(), c.tail.begin(), c.tail.end());
    // A copy of exactly this size, so that ASan sees any read past it.
    std::vector<uint8_t> exact(image);
    Walked w = walk(exact);
    EXPECT_EQ(w.end, c.end) << c.name;
    EXPECT_EQ(w.writes, (std::vector<ChipWrite>{{opna, 0, 0x40, 0x11}})) << c.name;
  }
}

TEST(S98Walk, DataOffsetPastTheEndWalksNothing) {
  std::vector<uint8_t> image = S98Builder(3).write(0, 0, 0x40, 0x11).build();
  image[0x14] = 0xF0, image[0x15] = 0xFF, image[0x16] = 0xFF, image[0x17] = 0xFF;
  Walked w = walk(image);
  ASSERT_TRUE(w.header.ok);
  EXPECT_EQ(w.end, WalkEnd::EndOfData);
  EXPECT_TRUE(w.writes.empty());
}

TEST(S98Header, DamagedHeadersAreRefusedWithAReason) {
  std::vector<uint8_t> tableCut = S98Builder(3).device(dev::kOpna, 1).build();
  tableCut[0x1C] = 2;  // two devices announced, one present and no data after it
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"cut_header", {'S', '9', '8', '3', 0, 0}, "cut short"},
      {"version_4", S98Builder(4).end().build(), "version 4"},
      {"compressed", S98Builder(2).compressedSize(100).end().build(), "compressed"},
      {"table_past_end", tableCut, "device table"},
  };
  for (const Case& c : cases) {
    S98Header h = parseS98Header(c.image);
    EXPECT_FALSE(h.ok) << c.name;
    EXPECT_NE(h.error.find(c.reason), std::string::npos) << c.name << ": " << h.error;
  }
  EXPECT_FALSE(looksLikeS98(std::vector<uint8_t>{'V', 'g', 'm', ' '}));
}

}  // namespace
}  // namespace tonecap::test
