// Where and how a captured patch was played: its first key-on's channel and
// time, how many key-ons played it, and the notes they sounded, from the
// time each log format counts and the pitch registers of each family.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "batch/log_reader.hpp"
#include "fm/opl_registers.hpp"
#include "fm/opn_registers.hpp"
#include "fm/register_class.hpp"
#include "log_capture.hpp"
#include "tools/log_writer.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

// Block and f-number of OPN channel index c at the YM2612's clock.
VgmBuilder& pitch(VgmBuilder& v, unsigned c, uint8_t block, uint16_t fnum) {
  const uint8_t port = c >= 3 ? 1 : 0, ch = c % 3;
  v.ym(port, static_cast<uint8_t>(0xA4 + ch), static_cast<uint8_t>(block << 3 | fnum >> 8));
  return v.ym(port, static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(fnum));
}

const CapturedPatch& only(const LogReader& r) {
  EXPECT_EQ(r.instruments.size(), 1u);
  return r.instruments[0];
}

TEST(Provenance, ChannelTimeKeyOnsAndNotesOfAPatch) {
  // C4 (block 4, f-number 644: 261.7 Hz) and G5 (block 5, 965: 784.4 Hz) at
  // the YM2612's 7670454 Hz. One second of waits before the first key-on,
  // partly as a run of one-byte waits long enough to be summed 16 at a time.
  VgmBuilder v;
  v.patch(3, samplePatch(1)).wait(44100 - 40 * 16 - 4 - 3);
  for (int i = 0; i < 40; ++i) v.raw({0x7F});  // 16 samples each
  v.raw({0x73, 0x83});                          // 4, and a DAC byte that waits 3
  pitch(v, 3, 4, 644).keyOn(3).wait(1000).keyOff(3);
  pitch(v, 3, 5, 965).keyOn(3).end();
  LogCapture log;
  LogReader r;
  r.parse(v.build());
  const CapturedPatch& c = only(r);
  EXPECT_EQ(c.channel, 3);
  EXPECT_EQ(c.firstKeyOn, 44100u);
  EXPECT_EQ(c.keyOns, 2u);
  EXPECT_EQ(c.noteLow, 60);
  EXPECT_EQ(c.noteHigh, 79);
}

TEST(Provenance, MidiNoteIsTheNearestSemitone) {
  // Each note from its pitch to just short of half a semitone either side;
  // past the half-way point it is the next note. Out of range holds to 0-127.
  for (int n = 0; n < 128; ++n) {
    const double hz = 440.0 * std::exp2((n - 69) / 12.0);
    EXPECT_EQ(midiNote(hz), n);
    EXPECT_EQ(midiNote(hz * std::exp2(0.49 / 12)), n);
    EXPECT_EQ(midiNote(hz * std::exp2(-0.49 / 12)), n);
    EXPECT_EQ(midiNote(hz * std::exp2(0.51 / 12)), std::min(n + 1, 127));
    EXPECT_EQ(midiNote(hz * std::exp2(-0.51 / 12)), std::max(n - 1, 0));
  }
  EXPECT_EQ(midiNote(0.0), 0);
  EXPECT_EQ(midiNote(-5.0), 0);
  EXPECT_EQ(midiNote(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(midiNote(1e9), 127);
}

TEST(Provenance, NotesFollowTheClockTheLogGives) {
  // The same registers on a YM2612 clocked twice as fast sound an octave up;
  // a clock of 0 is the chip's usual one.
  for (auto [clock, note] : {std::pair<uint32_t, int>{7670454, 69}, {2 * 7670454, 81}, {0, 69}}) {
    VgmBuilder v;
    pitch(v.patch(0, samplePatch(2)), 0, 4, 1085).keyOn(0).end();  // A4: 440.9 Hz
    std::vector<uint8_t> image = v.build();
    for (int i = 0; i < 4; ++i) image[0x2C + i] = static_cast<uint8_t>(clock >> (8 * i));
    LogCapture log;
    LogReader r;
    r.parse(image);
    EXPECT_EQ(only(r).noteLow, note) << clock;
  }
}

TEST(Provenance, EveryPitchHasItsNoteAtEveryClock) {
  // One register class keyed at every block and a spread of f-numbers (far
  // more pitches than a chip's notes are kept for), at its usual clock, at
  // twice that, then at the usual one again, on a YM2612 and then on a
  // YM2203 (another divider): each note is the pitch's own.
  OpnRegisters opn;
  for (const ChipId id : {ChipId{ChipType::YM2612, 0}, ChipId{ChipType::YM2203, 0}}) {
    opn.setChip(id);
    const ChipTraits& t = traits(id.type);
    for (uint32_t clock : {t.clock, 2 * t.clock, t.clock})
      for (unsigned block = 0; block < 8; ++block)
        for (unsigned fnum = 1; fnum < 2048; fnum += 13) {
          opn.write(0, 0xA4, static_cast<uint8_t>(block << 3 | fnum >> 8));
          opn.write(0, 0xA0, static_cast<uint8_t>(fnum));
          const double hz = fnum * (double(clock) / t.divider) * double(1u << block) / 2097152.0;
          ASSERT_EQ(opn.keyOnInfo(0, clock).note, midiNote(hz)) << chipName(id.type) << " " << clock << " " << block << " " << fnum;
        }
  }
  OplRegisters opl({ChipType::YM3812, 0});
  for (uint32_t clock : {3579545u, 2 * 3579545u, 3579545u})
    for (unsigned block = 0; block < 8; ++block)
      for (unsigned fnum = 1; fnum < 1024; fnum += 7) {
        opl.write(0, 0xA4, static_cast<uint8_t>(fnum));
        opl.write(0, 0xB4, static_cast<uint8_t>(block << 2 | fnum >> 8));
        const double hz = fnum * (clock / 72.0) * double(1u << block) / 1048576.0;
        ASSERT_EQ(opl.keyOnInfo(4, clock).note, midiNote(hz)) << clock << " " << block << " " << fnum;
      }
}

TEST(Provenance, OpmKeyCodeAndFraction) {
  // Octave 4, note code 10 is the A at 440 Hz; a fraction of 32/64 rounds
  // up to the next semitone; the YM2151's clock shifts it.
  struct Case {
    uint8_t kc, kf;
    int note;
  } cases[] = {{0x4A, 0, 69}, {0x4E, 0, 72}, {0x40, 0, 61}, {0x4A, 32 << 2, 70}, {0x3E, 0, 60}};
  for (const Case& k : cases) {
    VgmBuilder v;
    v.raw({0x54, 0x60, 0x10, 0x54, 0x80, 0x1F, 0x54, 0x28, k.kc, 0x54, 0x30, k.kf, 0x54, 0x08, 0x78}).end();
    LogCapture log;
    LogReader r;
    r.chips.set(ChipType::YM2151, true);
    r.parse(v.build());
    EXPECT_EQ(only(r).noteLow, k.note) << std::hex << int(k.kc) << " " << int(k.kf);
  }
}

TEST(Provenance, TimeOfS98SyncsAndGymFrames) {
  // S98: syncs of 10/1000 s (441 samples) by default, or of the header's
  // timer; FE counts n + 2 in 7-bit groups.
  struct Case {
    uint32_t numerator, denominator;
    uint64_t expected;
  } cases[] = {{0, 0, 441 * (3 + 130)}, {1, 60, 735 * (3 + 130)}};
  for (const Case& c : cases) {
    gen::S98Builder b(3);
    b.device(gen::s98::kOpn2, 7670454).timer(c.numerator, c.denominator);
    b.sync().sync().sync().syncs(130).patch(0, 0, samplePatch(3)).keyOn(0, 0).end();
    LogCapture log;
    LogReader r;
    r.parse(b.build());
    EXPECT_EQ(only(r).firstKeyOn, c.expected) << c.numerator << "/" << c.denominator;
  }
  gen::GymBuilder g;
  g.wait().wait().psg(0x9F).wait().patch(0, samplePatch(4)).keyOn(0);
  LogCapture log;
  LogReader r;
  r.parse(gen::gymx(g.body()));
  EXPECT_EQ(only(r).firstKeyOn, 3u * 735);
}

TEST(Provenance, TheRunKeepsTheFirstFilesKeyOnAndCountsEveryFile) {
  // The same patch in two files: the first file's channel and time stay, the
  // key-ons and notes of both join.
  LogCapture log;
  LogReader one, two;
  VgmBuilder a, b;
  pitch(a.patch(1, samplePatch(5)).wait(500), 1, 4, 644).keyOn(1).end();
  pitch(b.patch(4, samplePatch(5)), 4, 6, 644).keyOn(4).keyOn(4).end();
  one.parse(a.build());
  two.parse(b.build());
  InstrumentList run;
  run.capture(only(one));
  run.capture(only(two));
  ASSERT_EQ(run.size(), 1u);
  EXPECT_EQ(run[0].channel, 1);
  EXPECT_EQ(run[0].firstKeyOn, 500u);
  EXPECT_EQ(run[0].keyOns, 3u);
  EXPECT_EQ(run[0].noteLow, 60);
  EXPECT_EQ(run[0].noteHigh, 84);
}

}  // namespace
}  // namespace tonecap::test
