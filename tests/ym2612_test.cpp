// The register shadow: decoding, key-on rules, the DAC rule and capture.
#include <gtest/gtest.h>

#include "opn/ym2612.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

TEST(RegisterDecoding, OperatorAndChannelFields) {
  SubYM2612 y;
  // Port 1, 0x34: channel index 3, slot 1 (operator 3).
  y.write(1, 0x34, 0x5F, 0);
  EXPECT_EQ(y.channel[3].op[1].dt, 5);
  EXPECT_EQ(y.channel[3].op[1].dt_signed, -1);
  EXPECT_EQ(y.channel[3].op[1].mul, 15);

  // Every register group of channel 2 (index 1), slot 3, with all bits set:
  // bits outside the fields are dropped.
  y.write(0, 0x3D, 0xFF, 0);
  y.write(0, 0x4D, 0xFF, 0);
  y.write(0, 0x5D, 0xFF, 0);
  y.write(0, 0x6D, 0xFF, 0);
  y.write(0, 0x7D, 0xFF, 0);
  y.write(0, 0x8D, 0xFF, 0);
  y.write(0, 0x9D, 0xFF, 0);
  y.write(0, 0xB1, 0xFF, 0);
  y.write(0, 0xB5, 0xFF, 0);
  op_t expected{.dt = 7, .dt_signed = -3, .mul = 15, .tl = 127, .rs = 3, .ar = 31, .am = 1,
                .d1r = 31, .d2r = 31, .d1l = 15, .rr = 15, .ssg_eg = 15};
  EXPECT_EQ(y.channel[1].op[3], expected);
  EXPECT_EQ(y.channel[1].alg, 7);
  EXPECT_EQ(y.channel[1].fb, 7);
  EXPECT_EQ(y.channel[1].fms, 7);
  EXPECT_EQ(y.channel[1].ams, 3);
  EXPECT_EQ(y.channel[1].op[0], op_t{});  // other slots untouched

  // Only the documented bits: 0x60 bits 5-6, 0x50 bit 5, 0xB4 bit 3.
  y.write(0, 0x60, 0x60, 0);
  y.write(0, 0x50, 0x20, 0);
  y.write(0, 0xB4, 0x08, 0);
  EXPECT_EQ(y.channel[0].op[0], op_t{});
  EXPECT_EQ(y.channel[0].fms, 0);
}

TEST(RegisterDecoding, DetuneTable) {
  SubYM2612 y;
  const int8_t expected[8] = {0, 1, 2, 3, 0, -1, -2, -3};
  for (uint8_t dt = 0; dt < 8; ++dt) {
    y.write(0, 0x30, static_cast<uint8_t>(dt << 4), 0);
    EXPECT_EQ(y.channel[0].op[0].dt_signed, expected[dt]);
  }
}

TEST(RegisterDecoding, WritesThatChangeNothing) {
  SubYM2612 y;
  const auto before = y.channel;
  for (auto [port, reg] : std::initializer_list<std::pair<int, int>>{
           {0, 0xB3}, {0, 0x3F}, {1, 0x33}, {0, 0xB8}, {0, 0xA0}, {0, 0xA4}, {0, 0xC0}, {0, 0x22}, {0, 0x2A}, {1, 0x28}})
    y.write(static_cast<uint8_t>(port), static_cast<uint8_t>(reg), 0xFF, 0);
  EXPECT_EQ(y.channel, before);
  EXPECT_TRUE(y.instruments().empty());
}

TEST(KeyOn, WhichValuesCapture) {
  struct Case {
    uint8_t value;
    bool dac;
    bool captures;
  } cases[] = {
      {0xF0, false, true},  {0x10, false, true},  {0xF6, false, true}, {0xF6, true, false},
      {0xF5, true, true},   {0xF3, false, false}, {0xF7, false, false}, {0x06, false, false},
  };
  for (const auto& c : cases) {
    SubYM2612 y;
    y.dac_enabled = c.dac;
    y.write(0, 0x28, c.value, 0);
    EXPECT_EQ(y.instruments().size(), c.captures ? 1u : 0u) << std::hex << int(c.value) << " dac " << c.dac;
  }
}

TEST(KeyOn, DacFlagFollowsPort0Register2B) {
  SubYM2612 y;
  y.write(1, 0x2B, 0x80, 0);
  EXPECT_FALSE(y.dac_enabled);
  y.write(0, 0x2B, 0x80, 0);
  EXPECT_TRUE(y.dac_enabled);
  y.reset();
  EXPECT_TRUE(y.dac_enabled);  // survives the per-file reset
  // Channel 6's patch is still decoded while the DAC plays.
  y.write(1, 0x42, 0x15, 0);
  EXPECT_EQ(y.channel[5].op[0].tl, 0x15);
  y.write(0, 0x2B, 0x00, 0);
  EXPECT_FALSE(y.dac_enabled);
}

// Programs `p` into channel index c and keys it on.
void play(SubYM2612& y, unsigned c, const ins_t& p, uint32_t file_id = 0) {
  const uint8_t port = c >= 3 ? 1 : 0, ch = c % 3;
  for (unsigned s = 0; s < 4; ++s) {
    const op_t& o = p.op[s];
    uint8_t base = static_cast<uint8_t>(4 * s + ch);
    y.write(port, 0x30 + base, static_cast<uint8_t>(o.dt << 4 | o.mul), file_id);
    y.write(port, 0x40 + base, o.tl, file_id);
    y.write(port, 0x50 + base, static_cast<uint8_t>(o.rs << 6 | o.ar), file_id);
    y.write(port, 0x60 + base, static_cast<uint8_t>(o.am << 7 | o.d1r), file_id);
    y.write(port, 0x70 + base, o.d2r, file_id);
    y.write(port, 0x80 + base, static_cast<uint8_t>(o.d1l << 4 | o.rr), file_id);
    y.write(port, 0x90 + base, o.ssg_eg, file_id);
  }
  y.write(port, 0xB0 + ch, static_cast<uint8_t>(p.fb << 3 | p.alg), file_id);
  y.write(port, 0xB4 + ch, static_cast<uint8_t>(p.ams << 4 | p.fms), file_id);
  y.write(0, 0x28, static_cast<uint8_t>(0xF0 | (c < 3 ? c : c + 1)), file_id);
}

TEST(Capture, RepeatsChangesAndOtherChannels) {
  SubYM2612 y;
  const ins_t a = samplePatch(1), b = samplePatch(2);

  for (int i = 0; i < 10; ++i) y.write(0, 0x28, 0xF0, 0);  // all-zero patch keyed ten times
  EXPECT_EQ(y.instruments().size(), 1u);

  y.clearInstruments();
  y.reset();
  play(y, 0, a);
  for (int i = 0; i < 9; ++i) y.write(0, 0x28, 0xF0, 0);
  play(y, 0, b);
  play(y, 0, a);
  play(y, 1, a);  // same patch on channel 2: found, not added
  ASSERT_EQ(y.instruments().size(), 2u);
  EXPECT_TRUE(samePatch(y.instruments()[0], a));
  EXPECT_TRUE(samePatch(y.instruments()[1], b));
  EXPECT_EQ(y.instruments()[0].group, 0);
  EXPECT_EQ(y.findInstrument(a), 0);
  EXPECT_EQ(y.findInstrument(b), 1);
}

TEST(Capture, AcrossFilesTheFirstFileKeepsThePatch) {
  SubYM2612 y;
  const ins_t a = samplePatch(3);
  y.reset();
  play(y, 0, a, 0);
  y.reset();  // next file: last_captured no longer matches, the search finds a
  play(y, 2, a, 1);
  ASSERT_EQ(y.instruments().size(), 1u);
  EXPECT_EQ(y.instruments()[0].file_id, 0u);
}

TEST(Capture, SilentPatchesAreNeverFound) {
  SubYM2612 y;
  ins_t quiet = samplePatch(4);
  for (auto& o : quiet.op) o.ar = 0;
  ins_t muted = samplePatch(5);
  for (auto& o : muted.op) o.tl = 127;
  const ins_t other = samplePatch(6);

  play(y, 0, quiet);
  play(y, 0, other);
  play(y, 0, quiet);
  play(y, 0, muted);
  play(y, 0, other);
  play(y, 0, muted);
  ASSERT_EQ(y.instruments().size(), 5u);  // quiet, other, quiet, muted, muted
  EXPECT_EQ(y.findInstrument(quiet), -1);
  EXPECT_EQ(y.findInstrument(muted), -1);
  EXPECT_EQ(y.findInstrument(other), 1);
}

TEST(Capture, CarrierLevelChangeIsANewEntry) {
  SubYM2612 y;
  ins_t a = samplePatch(7);
  a.alg = 0;
  play(y, 0, a);
  y.write(0, 0x4C, static_cast<uint8_t>(a.op[3].tl ^ 1), 0);  // carrier (slot 3) level
  y.write(0, 0x28, 0xF0, 0);
  ASSERT_EQ(y.instruments().size(), 2u);
  EXPECT_NE(y.instruments()[0].op[3].tl, y.instruments()[1].op[3].tl);
}

TEST(Capture, ClearStartsAnEmptyListAndIndex) {
  SubYM2612 y;
  const ins_t a = samplePatch(8);
  play(y, 0, a);
  y.clearInstruments();
  EXPECT_TRUE(y.instruments().empty());
  EXPECT_EQ(y.findInstrument(a), -1);
  y.reset();
  play(y, 0, a, 0);
  EXPECT_EQ(y.instruments().size(), 1u);
}

TEST(Capture, IndexAgreesWithALinearSearch) {
  // Many distinct patches with a few repeats and silent ones in between: the
  // index must answer exactly as the first-equal-entry search.
  SubYM2612 y;
  for (unsigned i = 0; i < 3000; ++i) {
    ins_t p = samplePatch(i % 1000);
    if (i % 97 == 0)
      for (auto& o : p.op) o.tl = 127;
    y.addInstrument(p, i);
  }
  const auto& list = y.instruments();
  for (unsigned i = 0; i < 3000; i += 7) {
    int64_t linear = -1;
    if (!SubYM2612::isSilent(list[i]))
      for (size_t j = 0; j < list.size(); ++j)
        if (samePatch(list[j], list[i])) {
          linear = static_cast<int64_t>(j);
          break;
        }
    EXPECT_EQ(y.findInstrument(list[i]), linear) << i;
  }
}

}  // namespace
}  // namespace tonecap::test
