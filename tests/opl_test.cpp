// The OPL family: the register class of the YM3526, YM3812, Y8950, YMF262
// and YMF278B (key-ons, four-operator pairs, rhythm mode, the waveform as
// each chip plays it, the OPL3's register set 1 in OPL2 mode), logs of every
// chip and its second chip, S98 devices, and the family's masters.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "batch/log_reader.hpp"
#include "capture/capture.hpp"
#include "fm/opl_registers.hpp"
#include "log_capture.hpp"
#include "masters/masters.hpp"
#include "tools/log_writer.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

constexpr uint8_t kSlot[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};

// One register write of an OPL chip: register set (port), register, value.
struct W {
  uint8_t port, reg, value;
};

// The registers of one operator at `slot` (0x20 + slot is its first).
void putOperator(std::vector<W>& w, uint8_t port, unsigned slot, const FmOperator& o) {
  const auto at = [&](unsigned reg) { return static_cast<uint8_t>(reg + slot); };
  w.push_back({port, at(0x20), static_cast<uint8_t>(o.am << 7 | o.vib << 6 | o.egt << 5 | o.ksr << 4 | o.mul)});
  w.push_back({port, at(0x40), static_cast<uint8_t>(o.ksl << 6 | o.tl)});
  w.push_back({port, at(0x60), static_cast<uint8_t>(o.ar << 4 | o.d1r)});
  w.push_back({port, at(0x80), static_cast<uint8_t>(o.d1l << 4 | o.rr)});
  w.push_back({port, at(0xE0), o.ws});
}

// A two-operator patch with every field its own value from `seed`.
FmPatch twoOp(unsigned seed) {
  FmPatch p;
  p.family = Family::OPL;
  p.ops = 2;
  p.alg = seed & 1;
  p.fb = static_cast<uint8_t>(1 + seed % 7);
  for (unsigned s = 0; s < 4; ++s) {
    const unsigned k = seed * 5 + s * 3;
    p.op[s] = FmOperator{.mul = static_cast<uint8_t>((k + 1) % 16), .tl = static_cast<uint8_t>((k * 7 + 5) % 64),
                         .ar = static_cast<uint8_t>(1 + k % 15), .am = static_cast<uint8_t>(k & 1),
                         .d1r = static_cast<uint8_t>((k + 4) % 16), .d1l = static_cast<uint8_t>((k + 9) % 16),
                         .rr = static_cast<uint8_t>((k + 2) % 16), .ksl = static_cast<uint8_t>(k % 4),
                         .egt = static_cast<uint8_t>((k >> 1) & 1), .vib = static_cast<uint8_t>((k >> 2) & 1),
                         .ksr = static_cast<uint8_t>((k >> 3) & 1), .ws = static_cast<uint8_t>((k + s) % 8)};
  }
  p.op[2] = p.op[3] = FmOperator{};
  return p;
}

// Channel c (0-8) of register set `port`: both operators, fb and cnt (with
// output bits the patch leaves out), and the pitch of the A at 440 Hz at
// 49716 Hz (f-number 580, block 4), keyed on.
std::vector<W> channelWrites(uint8_t port, unsigned c, const FmPatch& p, bool keyOn = true) {
  std::vector<W> w;
  putOperator(w, port, kSlot[c], p.op[0]);
  putOperator(w, port, kSlot[c] + 3u, p.op[1]);
  w.push_back({port, static_cast<uint8_t>(0xC0 + c), static_cast<uint8_t>(0xF0 | p.fb << 1 | (p.alg & 1))});
  w.push_back({port, static_cast<uint8_t>(0xA0 + c), 580 & 0xFF});
  w.push_back({port, static_cast<uint8_t>(0xB0 + c), static_cast<uint8_t>((keyOn ? 0x20 : 0) | 4 << 2 | 580 >> 8)});
  return w;
}

// The patch as `type` plays it: waveform bits beyond the chip's dropped.
FmPatch played(FmPatch p, uint8_t wsMask) {
  for (FmOperator& o : p.op) o.ws &= wsMask;
  return p;
}

// One file's capture with every chip chosen, the run's list beside it.
struct Rig {
  InstrumentList list;
  Capture capture;
  explicit Rig(bool dual = true) {
    ChipSelection all;
    all.setAll();
    all.dual = dual;
    capture.startFile(list, 0, all);
  }
  void write(ChipId chip, const std::vector<W>& writes) {
    for (const W& x : writes) capture.write({chip, x.port, x.reg, x.value});
  }
  void write(ChipId chip, uint8_t port, uint8_t reg, uint8_t value) { capture.write({chip, port, reg, value}); }
};

// ---- every chip, from VGM logs -----------------------------------------

struct ChipCommands {
  ChipId chip;
  uint8_t port0, port1;  // the VGM commands of register sets 0 and 1; 0xD0: the YMF278B's port byte
};

std::vector<uint8_t> command(const ChipCommands& c, const W& w) {
  if (c.port0 == 0xD0) return {0xD0, static_cast<uint8_t>(c.chip.index << 7 | w.port), w.reg, w.value};
  return {w.port ? c.port1 : c.port0, w.reg, w.value};
}

TEST(OplLogs, EveryChipAndItsSecondGiveBackThePatchesPutIn) {
  const ChipCommands chips[] = {
      {{ChipType::YM3526, 0}, 0x5B, 0},    {{ChipType::YM3526, 1}, 0xAB, 0},    {{ChipType::YM3812, 0}, 0x5A, 0},
      {{ChipType::YM3812, 1}, 0xAA, 0},    {{ChipType::Y8950, 0}, 0x5C, 0},     {{ChipType::Y8950, 1}, 0xAC, 0},
      {{ChipType::YMF262, 0}, 0x5E, 0x5F}, {{ChipType::YMF262, 1}, 0xAE, 0xAF}, {{ChipType::YMF278B, 0}, 0xD0, 0xD0},
      {{ChipType::YMF278B, 1}, 0xD0, 0xD0},
  };
  for (const ChipCommands& c : chips) {
    SCOPED_TRACE(std::string(chipName(c.chip.type)) + (c.chip.index ? "#2" : ""));
    const bool opl3 = c.port1 != 0;
    const FmPatch a = twoOp(3 + c.chip.index), b = twoOp(8);
    std::vector<W> writes = {{0, 0x01, 0x20}};  // YM3812: waveforms on
    if (opl3) writes.push_back({1, 0x05, 0x01});
    for (const W& w : channelWrites(0, 4, a)) writes.push_back(w);
    if (opl3) {
      for (const W& w : channelWrites(1, 8, b)) writes.push_back(w);  // channel 17
    }
    VgmBuilder vgm;
    vgm.wait(100);
    for (const W& w : writes) vgm.raw(command(c, w));
    LogCapture log;
    LogReader reader;
    reader.chips.setAll();
    reader.chips.dual = true;
    reader.parse(vgm.end().build());
    ASSERT_EQ(reader.instruments.size(), opl3 ? 2u : 1u);
    const uint8_t ws = c.chip.type == ChipType::YM3812 ? 3 : opl3 ? 7 : 0;
    const CapturedPatch& first = reader.instruments[0];
    EXPECT_EQ(first.patch, played(a, ws));
    EXPECT_EQ(first.chip, c.chip);
    EXPECT_EQ(first.channel, 4);
    EXPECT_EQ(first.noteLow, 69);
    EXPECT_EQ(first.firstKeyOn, 100u);
    if (opl3) {
      EXPECT_EQ(reader.instruments[1].patch, played(b, ws));
      EXPECT_EQ(reader.instruments[1].channel, 17);
    }
  }
}

// The note follows the clock the header gives (0x50: YM3812); 0 keeps the
// chip's own.
TEST(OplLogs, TheHeaderClockTunesTheNote) {
  for (auto [clock, note] : {std::pair{0u, 69}, {3579545u, 69}, {7159090u, 81}, {0x40000000u | 1789772u, 57}}) {
    VgmBuilder vgm;
    for (const W& w : channelWrites(0, 0, twoOp(1))) vgm.raw({0x5A, w.reg, w.value});
    std::vector<uint8_t> image = vgm.end().build();
    for (int i = 0; i < 4; ++i) image[0x50 + i] = static_cast<uint8_t>(clock >> (8 * i));
    LogCapture log;
    LogReader reader;
    reader.chips.set(ChipType::YM3812, true);
    reader.parse(image);
    ASSERT_EQ(reader.instruments.size(), 1u) << clock;
    EXPECT_EQ(reader.instruments[0].noteLow, note) << clock;
  }
}

TEST(OplLogs, S98DevicesSevenEightAndNineAreTheOplChips) {
  gen::S98Builder s98(3);
  s98.device(gen::s98::kOpl, 3579545).device(gen::s98::kOpl2, 3579545).device(gen::s98::kOpl3, 14318180);
  const FmPatch a = twoOp(1), b = twoOp(2), c = twoOp(3);
  for (const W& w : channelWrites(0, 1, a)) s98.write(0, w.port, w.reg, w.value);
  s98.write(1, 0, 0x01, 0x20);
  for (const W& w : channelWrites(0, 2, b)) s98.write(1, w.port, w.reg, w.value);
  s98.write(2, 1, 0x05, 0x01);
  for (const W& w : channelWrites(1, 3, c)) s98.write(2, w.port, w.reg, w.value);
  s98.sync().end();
  LogCapture log;
  LogReader reader;
  reader.chips.setAll();
  reader.parse(s98.build());
  ASSERT_EQ(reader.instruments.size(), 3u);
  EXPECT_EQ(reader.instruments[0].patch, played(a, 0));
  EXPECT_EQ(reader.instruments[0].chip.type, ChipType::YM3526);
  EXPECT_EQ(reader.instruments[1].patch, played(b, 3));
  EXPECT_EQ(reader.instruments[1].chip.type, ChipType::YM3812);
  EXPECT_EQ(reader.instruments[2].patch, played(c, 7));
  EXPECT_EQ(reader.instruments[2].chip.type, ChipType::YMF262);
  EXPECT_EQ(reader.instruments[2].channel, 12);
}

// ---- the register class -------------------------------------------------

TEST(OplRegisters, EveryFieldFromItsOwnBits) {
  // Channel 5 of register set 0: modulator slot 10, carrier slot 13.
  OplRegisters r({ChipType::YMF262, 0});
  r.write(1, 0x05, 0x01);
  for (auto [reg, value] : std::initializer_list<std::pair<uint8_t, uint8_t>>{
           {0x2A, 0xA7}, {0x4A, 0x9D}, {0x6A, 0x3C}, {0x8A, 0x5E}, {0xEA, 0xFE},     // modulator
           {0x2D, 0x5B}, {0x4D, 0x62}, {0x6D, 0xD1}, {0x8D, 0xF0}, {0xED, 0x03},     // carrier
           {0xC5, 0xBB}})                                                          // outputs, fb 5, cnt 1
    r.write(0, reg, value);
  const FmPatch p = r.patch(5);
  EXPECT_EQ(p.ops, 2);
  EXPECT_EQ(p.alg, 1);
  EXPECT_EQ(p.fb, 5);
  EXPECT_EQ(p.rhythm, Rhythm::None);
  EXPECT_EQ(p.op[0], (FmOperator{.mul = 7, .tl = 0x1D, .ar = 3, .am = 1, .d1r = 12, .d1l = 5, .rr = 14, .ksl = 2,
                                 .egt = 1, .vib = 0, .ksr = 0, .ws = 6}));
  EXPECT_EQ(p.op[1], (FmOperator{.mul = 11, .tl = 0x22, .ar = 13, .am = 0, .d1r = 1, .d1l = 15, .rr = 0, .ksl = 1,
                                 .egt = 0, .vib = 1, .ksr = 1, .ws = 3}));
  EXPECT_EQ(p.op[2], FmOperator{});
  EXPECT_EQ(r.patch(4).op[0], FmOperator{});  // the neighbour is untouched
}

TEST(OplRegisters, KeyOnIsTheBitGoingFromZeroToOne) {
  OplRegisters r;
  EXPECT_EQ(r.write(0, 0xB3, 0x20), 1u << 3);
  EXPECT_EQ(r.write(0, 0xB3, 0x3F), 0u);  // set again, pitch changed: no new key-on
  EXPECT_EQ(r.write(0, 0xB3, 0x1F), 0u);  // key-off
  EXPECT_EQ(r.write(0, 0xB3, 0x20), 1u << 3);
  EXPECT_EQ(r.write(0, 0xB9, 0x20), 0u);  // no channel 9 on register set 0
  EXPECT_EQ(r.write(1, 0xB0, 0x20), 0u);  // the YM3812 has one register set
  EXPECT_EQ(r.write(0, 0xA3, 0xFF), 0u);
}

// A YMF262 in OPL2 mode maps register set 1 onto set 0, 0x105 itself aside.
TEST(OplRegisters, RegisterSetOneLandsOnSetZeroWhileOpl3ModeIsOff) {
  OplRegisters r({ChipType::YMF262, 0});
  EXPECT_EQ(r.write(1, 0xB2, 0x20), 1u << 2);  // channel 2, not 11
  r.write(1, 0x42, 0x15);
  EXPECT_EQ(r.patch(2).op[0].tl, 0x15);
  EXPECT_EQ(r.patch(11).op[0].tl, 0);
  r.write(1, 0x05, 0x01);  // 0x105: OPL3 mode
  EXPECT_TRUE(r.opl3Mode());
  r.write(1, 0x42, 0x2A);
  EXPECT_EQ(r.patch(11).op[0].tl, 0x2A);
  EXPECT_EQ(r.patch(2).op[0].tl, 0x15);
  EXPECT_EQ(r.write(1, 0xB2, 0x20), 1u << 11);
  // Register 0x05 of set 0 is not the mode register.
  OplRegisters s({ChipType::YMF278B, 0});
  s.write(0, 0x05, 0x01);
  EXPECT_FALSE(s.opl3Mode());
}

TEST(OplRegisters, WaveformAsEachChipPlaysIt) {
  struct Case {
    ChipType chip;
    uint8_t r01, r105;  // 0x01 (WSE: bit 5), 0x105 (OPL3 mode: bit 0)
    uint8_t ws;         // of 0xE0 = 0xFF
  } cases[] = {
      {ChipType::YM3526, 0x20, 0, 0}, {ChipType::Y8950, 0x20, 0, 0},   {ChipType::YM3812, 0x00, 0, 0},
      {ChipType::YM3812, 0x20, 0, 3}, {ChipType::YM3812, 0x20, 1, 3},  {ChipType::YMF262, 0x00, 0, 3},
      {ChipType::YMF262, 0x00, 1, 7}, {ChipType::YMF278B, 0x20, 0, 3}, {ChipType::YMF278B, 0x00, 1, 7},
  };
  for (const Case& c : cases) {
    OplRegisters r({c.chip, 0});
    r.write(0, 0x01, c.r01);
    r.write(1, 0x05, c.r105);
    r.write(0, 0xE0, 0xFF);
    r.write(0, 0xE3, 0xFF);
    EXPECT_EQ(r.patch(0).op[0].ws, c.ws) << chipName(c.chip) << " " << int(c.r01) << " " << int(c.r105);
    EXPECT_EQ(r.patch(0).op[1].ws, c.ws);
  }
}

// ---- four operators -----------------------------------------------------

// Channels c and c + 3 of `port` with patches `first` and `second`; 0x104
// and 0x105 as given; the first channel keyed on.
struct Pair {
  Rig rig;
  ChipId chip{ChipType::YMF262, 0};
  uint32_t keyed = 0;
  Pair(uint8_t r104, uint8_t r105, uint8_t port, unsigned c, const FmPatch& first, const FmPatch& second) {
    rig.write(chip, 1, 0x05, 0x01);  // 0x104 is reached in OPL3 mode
    rig.write(chip, 1, 0x04, r104);
    rig.write(chip, 1, 0x05, r105);
    rig.write(chip, channelWrites(port, c + 3, second, false));
    rig.write(chip, channelWrites(port, c, first));
  }
};

TEST(OplFourOp, APairKeyedByItsFirstChannelIsOneFourOperatorPatch) {
  for (unsigned cnt = 0; cnt < 4; ++cnt) {
    for (auto [port, c, bit] : {std::tuple{uint8_t{0}, 1u, 0x02}, {uint8_t{1}, 2u, 0x20}}) {
      SCOPED_TRACE(testing::Message() << "cnt " << cnt << " channel " << port * 9 + c);
      FmPatch first = twoOp(cnt), second = twoOp(cnt + 10);
      first.alg = static_cast<uint8_t>(cnt >> 1);
      second.alg = cnt & 1;
      Pair pair(static_cast<uint8_t>(bit), 1, port, c, first, second);
      ASSERT_EQ(pair.rig.list.size(), 1u);
      const CapturedPatch& got = pair.rig.list[0];
      FmPatch expected = first;
      expected.ops = 4;
      expected.alg = static_cast<uint8_t>(cnt);  // first cnt x 2 + second cnt
      expected.op[2] = second.op[0];
      expected.op[3] = second.op[1];
      EXPECT_EQ(got.patch, expected);
      EXPECT_EQ(got.channel, port * 9 + c);
      // The second channel's key-on is no voice.
      pair.rig.write(pair.chip, port, static_cast<uint8_t>(0xB0 + c + 3), 0x31);
      EXPECT_EQ(pair.rig.list.size(), 1u);
    }
  }
}

TEST(OplFourOp, WithoutThePairBitOrOpl3ModeBothChannelsAreTwoOperatorVoices) {
  const FmPatch first = twoOp(1), second = twoOp(2);
  for (auto [r104, r105] : {std::pair<uint8_t, uint8_t>{0x00, 1}, {0x3F, 0}, {0x3E, 1}}) {
    SCOPED_TRACE(testing::Message() << int(r104) << " " << int(r105));
    Pair pair(r104, r105, 0, 0, first, second);
    pair.rig.write(pair.chip, 0, 0xB3, 0x31);
    const uint8_t ws = r105 ? 7 : 3;
    ASSERT_EQ(pair.rig.list.size(), 2u);
    EXPECT_EQ(pair.rig.list[0].patch, played(first, ws));
    EXPECT_EQ(pair.rig.list[1].patch, played(second, ws));
    EXPECT_EQ(pair.rig.list[1].channel, 3);
  }
}

// ---- rhythm mode --------------------------------------------------------

// Patches on channels 6, 7 and 8 of register set 0.
struct Drums {
  Rig rig;
  ChipId chip;
  FmPatch ch6 = twoOp(6), ch7 = twoOp(7), ch8 = twoOp(8);
  explicit Drums(ChipId id = {ChipType::YM3812, 0}) : chip(id) {
    rig.write(chip, 0, 0x01, 0x20);
    for (auto [c, p] : {std::pair{6u, &ch6}, {7u, &ch7}, {8u, &ch8}}) rig.write(chip, channelWrites(0, c, *p, false));
  }
  const CapturedPatch& last() const { return rig.list[rig.list.size() - 1]; }
};

FmPatch drum(Rhythm r, const FmOperator& o) {
  FmPatch p;
  p.family = Family::OPL;
  p.ops = 1;
  p.rhythm = r;
  p.op[0] = o;
  return p;
}

TEST(OplRhythm, EachDrumIsItsOperatorsWithItsTag) {
  Drums d;
  FmPatch bd = played(d.ch6, 3);
  bd.rhythm = Rhythm::BD;
  const std::pair<uint8_t, FmPatch> cases[] = {
      {0x10, bd},
      {0x08, drum(Rhythm::SD, played(d.ch7, 3).op[1])},
      {0x04, drum(Rhythm::TOM, played(d.ch8, 3).op[0])},
      {0x02, drum(Rhythm::CYM, played(d.ch8, 3).op[1])},
      {0x01, drum(Rhythm::HH, played(d.ch7, 3).op[0])},
  };
  const uint8_t channel[] = {6, 7, 8, 8, 7};
  for (size_t i = 0; i < 5; ++i) {
    const auto& [bit, expected] = cases[i];
    SCOPED_TRACE(rhythmName(expected.rhythm));
    d.rig.write(d.chip, 0, 0xBD, static_cast<uint8_t>(0x20 | bit));
    ASSERT_EQ(d.rig.list.size(), i + 1);
    EXPECT_EQ(d.last().patch, expected);
    EXPECT_EQ(d.last().channel, channel[i]);
    EXPECT_EQ(d.last().noteLow, 69);  // the channel's pitch
    d.rig.write(d.chip, 0, 0xBD, 0x20);
  }
  // The bass drum's carrier is its only output: a melodic patch of the same
  // registers is another instrument, whatever cnt says.
  EXPECT_EQ(traits(Family::OPL).carriers(bd), 0x2);
  FmPatch am = bd;
  am.alg = 1;
  EXPECT_EQ(traits(Family::OPL).carriers(am), 0x2);
}

TEST(OplRhythm, WhatKeysADrumAndWhatDoesNot) {
  Drums d;
  // Drum bits without RHY key nothing; switching RHY on keys those set, in
  // the order bd, sd, tom, cym, hh.
  d.rig.write(d.chip, 0, 0xBD, 0x1F);
  EXPECT_TRUE(d.rig.list.empty());
  d.rig.write(d.chip, 0, 0xBD, 0x3F);
  ASSERT_EQ(d.rig.list.size(), 5u);
  const Rhythm order[] = {Rhythm::BD, Rhythm::SD, Rhythm::TOM, Rhythm::CYM, Rhythm::HH};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(d.rig.list[i].patch.rhythm, order[i]) << i;
  // Bits already set key nothing again; a bit going 0 -> 1 does.
  d.rig.write(d.chip, 0, 0xBD, 0x3F);
  d.rig.write(d.chip, 0, 0xBD, 0x37);
  d.rig.write(d.chip, 0, 0xBD, 0x3F);
  EXPECT_EQ(d.rig.list[1].keyOns, 2u);
  EXPECT_EQ(d.rig.list[0].keyOns, 1u);
  // Melodic key-ons of channels 6-8 are no voices in rhythm mode, and are
  // voices again when it is off.
  for (uint8_t c = 6; c < 9; ++c) d.rig.write(d.chip, 0, static_cast<uint8_t>(0xB0 + c), 0x31);
  EXPECT_EQ(d.rig.list.size(), 5u);
  d.rig.write(d.chip, 0, 0xBD, 0x00);
  for (uint8_t c = 6; c < 9; ++c) d.rig.write(d.chip, 0, static_cast<uint8_t>(0xB0 + c), 0x11);
  for (uint8_t c = 6; c < 9; ++c) d.rig.write(d.chip, 0, static_cast<uint8_t>(0xB0 + c), 0x31);
  ASSERT_EQ(d.rig.list.size(), 8u);
  EXPECT_EQ(d.rig.list[5].patch, played(d.ch6, 3));
  // Register set 1 has no rhythm section: 0x1BD keys nothing.
  Drums o3({ChipType::YMF262, 0});
  o3.rig.write(o3.chip, 1, 0x05, 0x01);
  o3.rig.write(o3.chip, 1, 0xBD, 0x3F);
  EXPECT_TRUE(o3.rig.list.empty());
}

// ---- the capture's repeat shortcut --------------------------------------

// Two key-ons with the same operator registers but another mode are two
// patches: the key holds the mode too.
TEST(OplCapture, AModeChangeBetweenKeyOnsIsSeen) {
  const FmPatch p = twoOp(5);
  struct Case {
    const char* name;
    ChipType chip;
    W before, between;
  } cases[] = {
      {"YM3812 waveforms on", ChipType::YM3812, {0, 0x01, 0x00}, {0, 0x01, 0x20}},
      {"YMF262 OPL3 mode", ChipType::YMF262, {1, 0x05, 0x00}, {1, 0x05, 0x01}},
      {"YMF262 pair bit", ChipType::YMF262, {1, 0x05, 0x01}, {1, 0x04, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    const ChipId chip{c.chip, 0};
    rig.write(chip, {c.before});
    rig.write(chip, channelWrites(0, 0, p));
    rig.write(chip, 0, 0xB0, 0x11);
    rig.write(chip, {c.between});
    rig.write(chip, 0, 0xB0, 0x31);
    ASSERT_EQ(rig.list.size(), 2u);
    EXPECT_NE(rig.list[0].patch, rig.list[1].patch);
  }
}

// A voice that plays a patch, another, then the first again: the third
// key-on counts for the first entry, as does a key-on of the first patch at
// another channel; a silent patch met again after another is a new entry.
TEST(OplCapture, RegistersMetAgainCountForTheirEntry) {
  const FmPatch a = twoOp(1), b = twoOp(2);
  FmPatch silent = twoOp(3);
  silent.op[0].tl = silent.op[1].tl = 63;
  Rig rig;
  const ChipId chip{ChipType::YM3812, 0};
  for (const FmPatch* p : {&a, &b, &a}) {
    rig.write(chip, 0, 0xB0, 0x00);
    rig.write(chip, channelWrites(0, 0, *p));
  }
  rig.write(chip, channelWrites(0, 3, a));
  for (const FmPatch* p : {&std::as_const(silent), &b, &std::as_const(silent)}) {
    rig.write(chip, 0, 0xB5, 0x00);
    rig.write(chip, channelWrites(0, 5, *p));
  }
  ASSERT_EQ(rig.list.size(), 4u);
  EXPECT_EQ(rig.list[0].patch, played(a, 0));  // waveforms off on the YM3812
  EXPECT_EQ(rig.list[0].keyOns, 3u);
  EXPECT_EQ(rig.list[1].keyOns, 2u);
  EXPECT_EQ(rig.list[2].keyOns, 1u);
  EXPECT_EQ(rig.list[3].keyOns, 1u);
  EXPECT_EQ(rig.list[3].patch, played(silent, 0));
}

// Key and patch agree: whatever the registers, equal keys decode to equal
// patches, for every voice of every chip.
TEST(OplCapture, EqualKeysAreEqualPatches) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  for (ChipType type : {ChipType::YM3526, ChipType::YM3812, ChipType::Y8950, ChipType::YMF262, ChipType::YMF278B}) {
    OplRegisters r({type, 0});
    std::map<std::pair<unsigned, OplRegisters::Key>, FmPatch> seen;
    for (int i = 0; i < 3000; ++i) {
      // Mostly operator and channel registers, some mode registers.
      static constexpr uint8_t kRegs[] = {0x01, 0x04, 0x05, 0xBD, 0x20, 0x40, 0x60, 0x80, 0xE0, 0xC0};
      uint8_t reg = kRegs[next() % 10];
      if (reg >= 0x20 && reg != 0xBD) reg = static_cast<uint8_t>(reg + next() % (reg == 0xC0 ? 9 : 22));
      r.write(next() & 1, reg, next());
      for (unsigned v = 0; v < OplRegisters::kVoices; ++v) {
        const auto [it, fresh] = seen.try_emplace({v, r.key(v)}, r.patch(v));
        if (!fresh) {
          ASSERT_EQ(it->second, r.patch(v)) << chipName(type) << " voice " << v;
        }
      }
    }
  }
}

// ---- masters ------------------------------------------------------------

CapturedPatch captured(const FmPatch& p) {
  CapturedPatch c;
  c.patch = p;
  c.keyOns = 1;
  return c;
}

TEST(OplMasters, CarriersByConnectionAndTheLoudestIsTheMaster) {
  const FamilyTraits& opl = traits(Family::OPL);
  FmPatch p = twoOp(2);
  p.ops = 4;
  // Four operators: the connections as ymfm's algorithms 8, 10, 9, 11 sum them.
  for (auto [alg, mask] : {std::pair{0, 0x8}, {1, 0xA}, {2, 0x9}, {3, 0xD}}) {
    p.alg = static_cast<uint8_t>(alg);
    EXPECT_EQ(opl.carriers(p), mask) << alg;
  }
  p.ops = 2;
  p.alg = 0;
  EXPECT_EQ(opl.carriers(p), 0x2);
  p.alg = 1;
  EXPECT_EQ(opl.carriers(p), 0x3);
  EXPECT_EQ(opl.carriers(drum(Rhythm::HH, {})), 0x1);

  // Captures differing in the carriers' levels are one group; the loudest
  // (the sum of 63 - tl over the carriers) is its master.
  FmPatch quiet = twoOp(4), loud = quiet, other = quiet;
  quiet.alg = loud.alg = other.alg = 1;
  quiet.op[0].tl = 40, quiet.op[1].tl = 30;  // 23 + 33
  loud.op[0].tl = 10, loud.op[1].tl = 50;    // 53 + 13
  other.op[0].mul ^= 1;                      // a modulator field: another instrument
  FmPatch silent = quiet;
  silent.op[0].ws ^= 1;
  silent.op[0].tl = silent.op[1].tl = 63;
  const std::vector<CapturedPatch> list = {captured(quiet), captured(loud), captured(other), captured(silent)};
  EXPECT_EQ(opl.loudness(list[1]), 66u);
  const MasterSelection sel = selectMasters(list, Family::OPL, false);
  EXPECT_EQ(sel.master, (std::vector<int64_t>{1, 2, -1}));
  EXPECT_EQ(sel.size, (std::vector<uint32_t>{2, 1, 1}));
  EXPECT_EQ(noMasterNotice(Family::OPL, 2), "No master presets found for OPL #2 :(\n");
  EXPECT_EQ(familyKey(Family::OPL, "groups"), "opl_groups");
}

}  // namespace
}  // namespace tonecap::test
