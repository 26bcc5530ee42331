// The YM2413 (OPLL) and VRC7: the register class (user patch, ROM voices,
// drums, key-on rules, pitch and volume), and what runs over VGM and S98
// logs built here capture from them.
#include <gtest/gtest.h>

#include <tuple>

#include "batch/dump.hpp"
#include "batch/log_reader.hpp"
#include "fm/family.hpp"
#include "fm/opll_registers.hpp"
#include "fm/opll_to_opl2.hpp"
#include "log_capture.hpp"
#include "masters/masters.hpp"
#include "presets/presets.hpp"
#include "tools/log_writer.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

constexpr ChipId kYM2413{ChipType::YM2413, 0};
constexpr ChipId kVRC7{ChipType::VRC7, 0};
constexpr uint32_t kClock = 3579545;

// A user patch with every field its own value: the registers and the
// fields they hold.
constexpr std::array<uint8_t, 8> kUserRegs = {
    0xA5,  // mod: am 1, vib 0, egt 1, ksr 0, mul 5
    0x5C,  // car: am 0, vib 1, egt 0, ksr 1, mul 12
    0x9B,  // ksl m 2, tl 27
    0x7E,  // ksl c 1, (bit 5 unused), dc 1, dm 1, fb 6
    0xD3,  // ar m 13, dr m 3
    0x7A,  // ar c 7, dr c 10
    0x4E,  // sl m 4, rr m 14
    0xB1,  // sl c 11, rr c 1
};

FmPatch userPatch() {
  FmPatch p;
  p.family = Family::OPLL;
  p.ops = 2;
  p.op[0] = {.mul = 5, .tl = 27, .ar = 13, .am = 1, .d1r = 3, .d1l = 4, .rr = 14, .ksl = 2, .egt = 1};
  p.op[1] = {.mul = 12, .ar = 7, .d1r = 10, .d1l = 11, .rr = 1, .ksl = 1, .vib = 1, .ksr = 1};
  p.fb = 6;
  p.dc = 1;
  p.dm = 1;
  return p;
}

OpllRegisters withUserPatch(ChipId chip = kYM2413) {
  OpllRegisters r(chip);
  for (uint8_t reg = 0; reg < 8; ++reg) r.write(0, reg, kUserRegs[reg]);
  return r;
}

TEST(OpllDecoding, UserPatchEveryField) {
  const OpllRegisters r = withUserPatch();
  EXPECT_EQ(r.patch(0), userPatch());
  EXPECT_EQ(r.patch(8), userPatch());  // every channel at instrument 0 plays it
  EXPECT_EQ(opllPatchFromRegisters(kUserRegs), userPatch());
  EXPECT_EQ(opllRegistersOf(userPatch()), (std::array<uint8_t, 8>{0xA5, 0x5C, 0x9B, 0x5E, 0xD3, 0x7A, 0x4E, 0xB1}));
}

// ROM voices as Nuked-OPLL's tables give them (opll_patch_t: tl, dc, dm, fb,
// then each field for the modulator and the carrier), written here field by
// field: a voice read from another estimate of the ROM fails.
struct RomCase {
  ChipType chip;
  uint8_t instrument;
  uint8_t tl, dc, dm, fb;
  uint8_t am[2], vib[2], egt[2], ksr[2], mul[2], ksl[2], ar[2], dr[2], sl[2], rr[2];
};

TEST(OpllDecoding, RomVoicesAsDumpedFromTheSilicon) {
  const RomCase cases[] = {
      // YM2413 3, piano (the one voice the older estimate has right).
      {ChipType::YM2413, 3, 0x19, 0, 0, 0, {0, 0}, {0, 0}, {0, 0}, {1, 0}, {3, 1}, {2, 0}, {15, 12}, {2, 4}, {1, 2},
       {1, 3}},
      // YM2413 1, violin (estimated: modulator ar 14, dr 15); and 15, electric
      // guitar (estimated: modulator egt 0).
      {ChipType::YM2413, 1, 0x1E, 1, 0, 7, {0, 0}, {1, 1}, {1, 1}, {1, 0}, {1, 1}, {0, 0}, {13, 7}, {0, 8}, {0, 1},
       {0, 7}},
      {ChipType::YM2413, 15, 0x09, 0, 0, 3, {0, 0}, {1, 1}, {1, 0}, {0, 0}, {1, 1}, {2, 0}, {15, 14}, {1, 4},
       {4, 1}, {0, 3}},
      // VRC7 1 and 10: its own ROM.
      {ChipType::VRC7, 1, 0x05, 0, 0, 6, {0, 0}, {0, 0}, {0, 1}, {0, 0}, {3, 1}, {0, 0}, {14, 8}, {8, 1}, {4, 2},
       {2, 7}},
      {ChipType::VRC7, 10, 0x0F, 0, 1, 7, {1, 0}, {0, 0}, {1, 0}, {1, 0}, {5, 1}, {0, 0}, {10, 10}, {8, 5}, {5, 0},
       {1, 2}},
  };
  for (const RomCase& c : cases) {
    SCOPED_TRACE(std::string(chipName(c.chip)) + " " + std::to_string(c.instrument));
    OpllRegisters r = withUserPatch({c.chip, 0});
    r.write(0, 0x34, static_cast<uint8_t>(c.instrument << 4 | 9));
    const FmPatch p = r.patch(4);
    EXPECT_EQ(p.preset, c.instrument);
    EXPECT_EQ(p.ops, 2);
    EXPECT_EQ(p.rhythm, Rhythm::None);
    EXPECT_EQ(p.op[0].tl, c.tl);
    EXPECT_EQ(p.op[1].tl, 0);
    EXPECT_EQ(p.dc, c.dc);
    EXPECT_EQ(p.dm, c.dm);
    EXPECT_EQ(p.fb, c.fb);
    for (unsigned s = 0; s < 2; ++s) {
      const FmOperator& o = p.op[s];
      EXPECT_EQ(o.am, c.am[s]) << s;
      EXPECT_EQ(o.vib, c.vib[s]) << s;
      EXPECT_EQ(o.egt, c.egt[s]) << s;
      EXPECT_EQ(o.ksr, c.ksr[s]) << s;
      EXPECT_EQ(o.mul, c.mul[s]) << s;
      EXPECT_EQ(o.ksl, c.ksl[s]) << s;
      EXPECT_EQ(o.ar, c.ar[s]) << s;
      EXPECT_EQ(o.d1r, c.dr[s]) << s;
      EXPECT_EQ(o.d1l, c.sl[s]) << s;
      EXPECT_EQ(o.rr, c.rr[s]) << s;
    }
  }
}

TEST(OpllDecoding, DrumsFromTheRhythmRows) {
  // Nuked-OPLL's rhythm rows: bd (modulator, carrier), hh, tom, sd, cym.
  const OpllRegisters r;
  const FmPatch bd = r.patch(9);
  EXPECT_EQ(bd.rhythm, Rhythm::BD);
  EXPECT_EQ(bd.ops, 2);
  EXPECT_EQ(bd.preset, 0);
  EXPECT_EQ(bd.op[0], (FmOperator{.mul = 1, .tl = 0x18, .ar = 13, .d1r = 15, .d1l = 6, .rr = 10}));
  EXPECT_EQ(bd.op[1], (FmOperator{.mul = 1, .ar = 15, .d1r = 8, .d1l = 6, .rr = 13}));
  EXPECT_EQ(bd.fb, 7);
  EXPECT_EQ(bd.dm, 1);
  struct Single {
    unsigned voice;
    Rhythm drum;
    FmOperator op;
  } singles[] = {
      {10, Rhythm::SD, {.mul = 1, .ar = 13, .d1r = 8, .d1l = 4, .rr = 8}},
      {11, Rhythm::TOM, {.mul = 5, .ar = 15, .d1r = 8, .d1l = 5, .rr = 9}},
      {12, Rhythm::CYM, {.mul = 1, .ar = 10, .d1r = 10, .d1l = 5, .rr = 5}},
      {13, Rhythm::HH, {.mul = 1, .ar = 12, .d1r = 8, .d1l = 10, .rr = 7}},
  };
  for (const Single& s : singles) {
    SCOPED_TRACE(rhythmName(s.drum));
    const FmPatch p = r.patch(s.voice);
    EXPECT_EQ(p.rhythm, s.drum);
    EXPECT_EQ(p.ops, 1);
    EXPECT_EQ(p.preset, 0);
    EXPECT_EQ(p.op[0], s.op);
    EXPECT_EQ(p.op[1], FmOperator{});
    EXPECT_EQ(p.fb + p.dc + p.dm, 0);
  }
}

TEST(OpllRegisters, WritesThatAddressNoChannelAreNotKept) {
  OpllRegisters r = withUserPatch();
  for (unsigned reg : {0x19u, 0x1Fu, 0x29u, 0x2Fu, 0x39u, 0x3Fu, 0x40u, 0x7Fu, 0xFFu})
    EXPECT_EQ(r.write(0, static_cast<uint8_t>(reg), 0xFF), 0u) << std::hex << reg;
  for (unsigned v = 0; v < OpllRegisters::kVoices; ++v) EXPECT_EQ(r.key(v), withUserPatch().key(v)) << v;
  // Channel 8's registers are the last ones kept.
  EXPECT_EQ(r.write(0, 0x28, 0x10), 1u << 8);
  r.write(0, 0x38, 0x30);
  EXPECT_EQ(r.patch(8).preset, 3);
}

TEST(OpllKeyOn, ChannelsKeyOnTheRisingEdgeOfBit4) {
  OpllRegisters r;
  EXPECT_EQ(r.write(0, 0x23, 0x10), 1u << 3);
  EXPECT_EQ(r.write(0, 0x23, 0x1F), 0u);  // still on: a new block, no new note
  EXPECT_EQ(r.write(0, 0x23, 0x0F), 0u);  // key-off
  EXPECT_EQ(r.write(0, 0x23, 0x30), 1u << 3);
  EXPECT_EQ(r.write(0, 0x10, 0x10), 0u);  // an f-number, not a key register
  EXPECT_EQ(r.write(0, 0x30, 0x10), 0u);
  // Rhythm mode on: channels 6-8 play the drums, their key bits key no voice.
  r.write(0, 0x0E, 0x20);
  EXPECT_EQ(r.write(0, 0x25, 0x10), 1u << 5);
  for (uint8_t reg : {0x26, 0x27, 0x28}) EXPECT_EQ(r.write(0, reg, 0x10), 0u) << int(reg);
  // Off again: a key bit already set is no edge; set again, it is.
  r.write(0, 0x0E, 0x00);
  EXPECT_EQ(r.write(0, 0x26, 0x10), 0u);
  r.write(0, 0x26, 0x00);
  EXPECT_EQ(r.write(0, 0x26, 0x10), 1u << 6);

  // The VRC7: six channels, no rhythm mode.
  OpllRegisters vrc7(kVRC7);
  EXPECT_EQ(vrc7.write(0, 0x25, 0x10), 1u << 5);
  EXPECT_EQ(vrc7.write(0, 0x26, 0x10), 0u);
  EXPECT_EQ(vrc7.write(0, 0x0E, 0x3F), 0u);
  EXPECT_FALSE(vrc7.rhythmOn());
}

TEST(OpllKeyOn, DrumsKeyOnTheirBitsWhileTheRhythmModeIsOn) {
  constexpr uint32_t kBd = 1u << 9, kSd = 1u << 10, kTom = 1u << 11, kCym = 1u << 12, kHh = 1u << 13;
  OpllRegisters r;
  EXPECT_EQ(r.write(0, 0x0E, 0x11), 0u);               // bits set, the mode off: no drum
  EXPECT_EQ(r.write(0, 0x0E, 0x31), kBd | kHh);        // the mode switched on keys the set bits
  EXPECT_EQ(r.write(0, 0x0E, 0x31), 0u);               // unchanged
  EXPECT_EQ(r.write(0, 0x0E, 0x3F), kSd | kTom | kCym);  // only the new bits
  EXPECT_EQ(r.write(0, 0x0E, 0x20), 0u);               // all off
  EXPECT_EQ(r.write(0, 0x0E, 0x28), kSd);
  EXPECT_TRUE(OpllRegisters::looksLikeKeyOn(ChipType::YM2413, 0, 0x0E, 0x28));
  EXPECT_FALSE(OpllRegisters::looksLikeKeyOn(ChipType::YM2413, 0, 0x0E, 0x1F));
  EXPECT_FALSE(OpllRegisters::looksLikeKeyOn(ChipType::VRC7, 0, 0x0E, 0x3F));
  EXPECT_TRUE(OpllRegisters::looksLikeKeyOn(ChipType::VRC7, 0, 0x25, 0x10));
  EXPECT_FALSE(OpllRegisters::looksLikeKeyOn(ChipType::VRC7, 0, 0x26, 0x10));
  EXPECT_FALSE(OpllRegisters::looksLikeKeyOn(ChipType::YM2413, 0, 0x29, 0x10));
}

TEST(OpllKeyOn, NoteAndVolumeOfEachVoice) {
  OpllRegisters r;
  // A4: f-number 290 (0x122) at block 4 on the chip's clock; an octave up at
  // twice the clock.
  r.write(0, 0x12, 0x22);
  r.write(0, 0x22, 0x19);
  r.write(0, 0x32, 0x57);
  EXPECT_EQ(r.keyOnInfo(2, kClock).note, 69);
  EXPECT_EQ(r.keyOnInfo(2, 2 * kClock).note, 81);
  EXPECT_EQ(r.keyOnInfo(2, kClock).volume, 7);
  EXPECT_EQ(r.keyOnInfo(2, kClock).channel, 2);
  // Each drum's volume nibble, and the channel its pitch comes from.
  r.write(0, 0x36, 0xA1);
  r.write(0, 0x37, 0x23);
  r.write(0, 0x38, 0x45);
  struct Drum {
    unsigned voice;
    uint8_t channel, volume;
  } drums[] = {{9, 6, 1}, {10, 7, 3}, {11, 8, 4}, {12, 8, 5}, {13, 7, 2}};
  for (const Drum& d : drums) {
    EXPECT_EQ(r.keyOnInfo(d.voice, kClock).channel, d.channel) << d.voice;
    EXPECT_EQ(r.keyOnInfo(d.voice, kClock).volume, d.volume) << d.voice;
  }
}

TEST(OpllRegisters, KeyHoldsWhatThePatchIsReadFrom) {
  OpllRegisters r = withUserPatch();
  const auto key0 = r.key(0);
  r.write(0, 0x30, 0x0F);  // volume only
  EXPECT_EQ(r.key(0), key0);
  r.write(0, 0x05, 0x00);  // the user patch
  EXPECT_NE(r.key(0), key0);
  r.write(0, 0x30, 0x70);  // a ROM voice ignores the user patch
  const auto rom = r.key(0);
  r.write(0, 0x05, 0x12);
  EXPECT_EQ(r.key(0), rom);
  EXPECT_NE(OpllRegisters(kVRC7).key(0), OpllRegisters(kYM2413).key(0));  // another ROM
  EXPECT_NE(r.key(9), r.key(10));
}

// --- The nearest OPL2 patch -------------------------------------------------

TEST(OpllToOpl2, FieldsCarryOverKslIsSwappedHalfSinesAreWaveform1) {
  // OPLL ksl 1 is 1.5 dB per octave, the OPL2's 1 is 3 dB: the bits swap.
  const uint8_t opl2[4] = {0, 2, 1, 3};
  for (uint8_t k = 0; k < 4; ++k) EXPECT_EQ(opl2Ksl(k), opl2[k]) << int(k);

  const FmPatch user = userPatch();
  const Opl2Patch o = opl2FromOpll(user, 5);
  for (unsigned s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    const FmOperator& a = user.op[s];
    const FmOperator& b = o.op[s];
    EXPECT_EQ(std::make_tuple(b.am, b.vib, b.egt, b.ksr, b.mul, b.ar, b.d1r, b.d1l, b.rr),
              std::make_tuple(a.am, a.vib, a.egt, a.ksr, a.mul, a.ar, a.d1r, a.d1l, a.rr));
    EXPECT_EQ(b.ksl, opl2Ksl(a.ksl));
    EXPECT_EQ(b.ws, 1);  // both half sines on
  }
  EXPECT_EQ(o.op[0].tl, 27);
  EXPECT_EQ(o.op[1].tl, 20);  // volume 5: 15 dB, twenty 0.75 dB steps
  EXPECT_EQ(o.fb, 6);
  EXPECT_EQ(o.cnt, 0);
  EXPECT_EQ(o.regC0(), 0x0C);
  //   0x20 am vib egt ksr mul   0x40 ksl tl   0x60 ar dr   0x80 sl rr   0xE0 ws
  EXPECT_EQ(Opl2Patch::registers(o.op[0]), (std::array<uint8_t, 5>{0xA5, 0x5B, 0xD3, 0x4E, 0x01}));
  EXPECT_EQ(Opl2Patch::registers(o.op[1]), (std::array<uint8_t, 5>{0x5C, 0x94, 0x7A, 0xB1, 0x01}));

  // One half sine: only its operator's waveform; the loudest and the
  // quietest volume.
  FmPatch carrierOnly = user;
  carrierOnly.dm = 0;
  EXPECT_EQ(opl2FromOpll(carrierOnly, 0).op[0].ws, 0);
  EXPECT_EQ(opl2FromOpll(carrierOnly, 0).op[1].ws, 1);
  EXPECT_EQ(opl2FromOpll(carrierOnly, 0).op[1].tl, 0);
  EXPECT_EQ(opl2FromOpll(carrierOnly, 15).op[1].tl, 60);
}

// --- Runs over logs ----------------------------------------------------------

ChipSelection ym2413(bool dual = false) {
  ChipSelection s;
  s.choices = 0;
  s.set(ChipType::YM2413, true);
  s.dual = dual;
  return s;
}

// A YM2413 log: `clock` in the header (bit 30 a second chip, bit 31 a VRC7).
VgmBuilder opllLog(uint32_t clock = kClock) {
  VgmBuilder b;
  b.clocks({{0x10, clock}});
  return b;
}
VgmBuilder& userPatchWrites(VgmBuilder& b, const std::array<uint8_t, 8>& regs, bool second = false) {
  for (uint8_t reg = 0; reg < 8; ++reg) b.opll(reg, regs[reg], second);
  return b;
}
// Instrument and volume of channel c, a note, and a key-on.
VgmBuilder& play(VgmBuilder& b, uint8_t c, uint8_t instrument, uint8_t volume, bool second = false) {
  b.opll(0x30 + c, static_cast<uint8_t>(instrument << 4 | volume), second);
  // A4: f-number 0x122 at block 4.
  b.opll(0x10 + c, 0x22, second).opll(0x20 + c, 0x09, second).opll(0x20 + c, 0x19, second).wait(100);
  return b.opll(0x20 + c, 0x09, second);
}

std::vector<CapturedPatch> capture(const std::vector<uint8_t>& log, ChipSelection chips = ym2413()) {
  LogCapture quiet;
  LogReader reader;
  reader.chips = chips;
  reader.parse(log);
  EXPECT_TRUE(reader.walked());
  return reader.instruments.items();
}

TEST(OpllCapture, UserPatchChangedBetweenKeyOnsGivesTwoInstruments) {
  VgmBuilder b = opllLog();
  userPatchWrites(b, kUserRegs);
  play(b, 0, 0, 9);
  play(b, 0, 0, 3);  // the same patch, louder: the same instrument
  std::array<uint8_t, 8> changed = kUserRegs;
  changed[6] = 0x4F;  // the modulator's rr
  userPatchWrites(b, changed);
  play(b, 0, 0, 5);
  const auto list = capture(b.end().build());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].patch, userPatch());
  EXPECT_EQ(list[0].chip, kYM2413);
  EXPECT_EQ(list[0].keyOns, 2u);
  EXPECT_EQ(list[0].volume, 3);  // the loudest it was keyed with
  EXPECT_EQ(list[0].noteLow, 69);
  EXPECT_EQ(list[1].patch.op[0].rr, 15);
  EXPECT_EQ(list[1].volume, 5);
  EXPECT_EQ(list[1].firstKeyOn, 200u);
}

TEST(OpllCapture, RomVoicesGiveTheirPresetNumbers) {
  VgmBuilder b = opllLog();
  userPatchWrites(b, kUserRegs);
  for (uint8_t i = 1; i <= 15; ++i) play(b, static_cast<uint8_t>(i % 9), i, 0);
  const auto list = capture(b.end().build());
  ASSERT_EQ(list.size(), 15u);
  for (uint8_t i = 1; i <= 15; ++i) {
    EXPECT_EQ(list[i - 1u].patch.preset, i);
    EXPECT_EQ(list[i - 1u].patch, opllPatchFromRegisters(opllRom(ChipType::YM2413).voices[i - 1u], i));
  }
}

TEST(OpllCapture, RhythmKeysGiveDrumsAndChannels6To8None) {
  VgmBuilder b = opllLog();
  b.opll(0x0E, 0x20);
  play(b, 6, 0, 0);  // a channel key-on in rhythm mode: no voice
  b.opll(0x36, 0x04).opll(0x37, 0x56).opll(0x38, 0x78);
  b.opll(0x0E, 0x3F).wait(10).opll(0x0E, 0x20).opll(0x0E, 0x30);  // every drum, then bd again
  const auto list = capture(b.end().build());
  ASSERT_EQ(list.size(), 5u);
  const Rhythm order[] = {Rhythm::BD, Rhythm::SD, Rhythm::TOM, Rhythm::CYM, Rhythm::HH};
  const uint8_t volume[] = {4, 6, 7, 8, 5};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(list[i].patch.rhythm, order[i]);
    EXPECT_EQ(list[i].patch.preset, 0);
    EXPECT_EQ(list[i].volume, volume[i]);
  }
  EXPECT_EQ(list[0].keyOns, 2u);
  EXPECT_EQ(list[0].channel, 6);
}

TEST(OpllCapture, Vrc7FromTheHeaderPlaysItsOwnRom) {
  VgmBuilder b = opllLog(0x80000000u | kClock);
  play(b, 0, 1, 0);
  play(b, 7, 1, 0);       // no channel 7 on a VRC7
  b.opll(0x0E, 0x3F);     // nor drums
  const auto list = capture(b.end().build());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].chip, kVRC7);
  EXPECT_EQ(list[0].patch, opllPatchFromRegisters(opllRom(ChipType::VRC7).voices[0], 1));
  EXPECT_NE(list[0].patch, opllPatchFromRegisters(opllRom(ChipType::YM2413).voices[0], 1));
}

TEST(OpllCapture, SecondChipFeedsItsOwnSlot) {
  VgmBuilder b = opllLog(0x40000000u | kClock);
  userPatchWrites(b, kUserRegs, true);
  play(b, 1, 0, 2, true);
  play(b, 1, 2, 2);
  const std::vector<uint8_t> log = b.end().build();
  const auto both = capture(log, ym2413(true));
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].chip, (ChipId{ChipType::YM2413, 1}));
  EXPECT_EQ(both[0].patch, userPatch());
  EXPECT_EQ(both[1].chip, kYM2413);
  EXPECT_EQ(both[1].patch.preset, 2);
  const auto first = capture(log, ym2413(false));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].chip, kYM2413);
}

TEST(OpllCapture, S98DevicesFeedTheirOwnSlots) {
  namespace dev = gen::s98;
  gen::S98Builder s(3);
  s.device(dev::kOpn2, 7670454).device(dev::kOpll, kClock).device(dev::kOpll, kClock);
  for (uint8_t reg = 0; reg < 8; ++reg) s.write(2, 0, reg, kUserRegs[reg]);
  s.write(1, 0, 0x33, 0x40).write(1, 0, 0x23, 0x10).sync();
  s.write(2, 0, 0x33, 0x03).write(2, 0, 0x23, 0x10);
  s.write(1, 1, 0x24, 0x10);  // the second port of a one-port chip reaches nothing
  const auto list = capture(s.end().build(), ym2413(true));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].chip, kYM2413);
  EXPECT_EQ(list[0].patch.preset, 4);
  EXPECT_EQ(list[1].chip, (ChipId{ChipType::YM2413, 1}));
  EXPECT_EQ(list[1].patch, userPatch());
  EXPECT_EQ(list[1].volume, 3);
  EXPECT_EQ(list[1].firstKeyOn, 441u);  // one sync of 10 ms
}

TEST(OpllCapture, KeyOnsOfAChipNotChosenAreTold) {
  VgmBuilder b = opllLog();
  play(b, 0, 1, 0);
  LogCapture quiet;
  LogReader reader;  // the first YM2612 only
  reader.parse(b.end().build());
  EXPECT_TRUE(reader.instruments.empty());
  EXPECT_EQ(reader.unchosenKeyOns(), 1u << chipSlot(kYM2413));
}

// --- Masters and the dump ----------------------------------------------------

TEST(OpllMasters, EveryPatchIsItsOwnInstrumentAsLoudAsItsLoudestVolume) {
  const FamilyTraits& t = traits(Family::OPLL);
  CapturedPatch c;
  c.patch = userPatch();
  unsigned last = 0;
  for (int v = 15; v >= 0; --v) {
    c.volume = static_cast<uint8_t>(v);
    EXPECT_GT(t.loudness(c), last) << v;
    last = t.loudness(c);
  }
  FmPatch silent = userPatch();
  silent.op[0].ar = silent.op[1].ar = 0;
  c.patch = silent;
  c.volume = 15;
  EXPECT_GT(t.loudness(c), 0u);
  EXPECT_EQ(t.carriers(userPatch()), 0x2);
  EXPECT_EQ(t.carriers(opllDrumPatch(ChipType::YM2413, Rhythm::SD)), 0x1);

  // Two patches that differ in the modulator's level alone are two
  // instruments: the carrier's level is not in the patch.
  FmPatch other = userPatch();
  other.op[0].tl = 40;
  std::vector<CapturedPatch> list(3);
  list[0].patch = userPatch(), list[0].volume = 9;
  list[1].patch = other, list[1].volume = 0;
  list[2].patch = samplePatch(1);  // an OPN patch: not in the OPLL's groups
  const MasterSelection sel = selectMasters(list, Family::OPLL, false);
  EXPECT_EQ(sel.master, (std::vector<int64_t>{0, 1}));
}

TEST(OpllMasters, DumpLogsItsFamilyAndNamesItsFiles) {
  TempDir dir;
  VgmBuilder b = opllLog();
  userPatchWrites(b, kUserRegs);
  play(b, 0, 0, 4);
  play(b, 1, 7, 0);
  b.opll(0x0E, 0x20).opll(0x0E, 0x28);
  const std::string song = dir.write("song.vgm", b.end().build());
  LogCapture log;
  LogReader reader;
  reader.chips = ym2413();
  reader.load(song);
  Settings settings;
  settings.chips = ym2413();
  settings.formatFlags.fill(false);
  settings.formatFlags[FUI] = true;
  const DumpSummary summary = dump(reader.instruments, {song}, settings);
  EXPECT_EQ(summary.groups[static_cast<unsigned>(Family::OPLL)], 3u);
  EXPECT_NE(log.text.find("OK: 3 OPLL instrument(s) were found\n"), std::string::npos) << log.text;
  for (int g = 0; g < 3; ++g) {
    const std::string file = (dir.path() / ("song_opll" + std::to_string(g) + ".fui")).string();
    EXPECT_NE(log.text.find("OK: Saved '" + file + "'\n"), std::string::npos) << log.text;
    EXPECT_EQ(readFile(file), fuiOpllBytes(reader.instruments[g], "song_opll" + std::to_string(g)));
  }
  EXPECT_EQ(log.text.find("OPN instrument"), std::string::npos);  // no OPN chip chosen
}

}  // namespace
}  // namespace tonecap::test
