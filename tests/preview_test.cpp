// One note of a patch through the YM2612 emulation or the OPL and OPLL
// voices, the note logs the WAV helper renders, and the WAV file.
#include <gtest/gtest.h>

#include <cmath>

#include "fm/family.hpp"
#include "fm/opll_registers.hpp"
#include "preview/level.hpp"
#include "preview/opl_voice.hpp"
#include "preview/opll_voice.hpp"
#include "preview/opm_voice.hpp"
#include "preview/render.hpp"
#include "tools/gen_data.hpp"
#include "tools/log_writer.hpp"
#include "vgm_builder.hpp"
#include "worked_patch.hpp"

namespace tonecap::test {
namespace {

double rms(const Pcm& pcm, size_t fromFrame, size_t toFrame) {
  double sum = 0;
  for (size_t i = fromFrame * 2; i < toFrame * 2; ++i) sum += double(pcm.samples[i]) * pcm.samples[i];
  return std::sqrt(sum / double((toFrame - fromFrame) * 2));
}

// A plain sine: only operator 4 sounds (algorithm 7, the others at tl 127).
FmPatch sine() {
  FmPatch p;
  p.alg = 7;
  for (FmOperator& o : p.op) o = FmOperator{.mul = 1, .tl = 127, .ar = 31, .d1r = 0, .d2r = 0, .d1l = 0, .rr = 8};
  p.op[3].tl = 0;
  return p;
}

TEST(Preview, AudiblePatchSoundsForTheTimeAsked) {
  for (const NoteOptions& o : {NoteOptions{}, NoteOptions{.key = 48, .holdSeconds = 0.25, .releaseSeconds = 0.1,
                                                          .sampleRate = 22050}}) {
    SCOPED_TRACE(o.sampleRate);
    std::string error;
    const std::optional<Pcm> pcm = renderPreview(sine(), o, &error);
    ASSERT_TRUE(pcm) << error;
    EXPECT_EQ(pcm->sampleRate, o.sampleRate);
    EXPECT_EQ(pcm->frames(), size_t(std::lround((o.holdSeconds + o.releaseSeconds) * o.sampleRate)));
    // Full scale is 32767; a held note sits far above the noise floor.
    const double held = rms(*pcm, 0, size_t(o.holdSeconds * o.sampleRate));
    EXPECT_GT(held, 2000.0);
  }
}

TEST(Preview, CarriersAtTotalLevel127AreSilent) {
  for (uint8_t alg = 0; alg < 8; ++alg) {
    SCOPED_TRACE(int(alg));
    FmPatch p = samplePatch(alg + 10);
    p.alg = alg;
    for (unsigned s = 0; s < 4; ++s)
      if (traits(p.family).carriers(p) >> s & 1) p.op[s].tl = 127;
    const std::optional<Pcm> pcm = renderPreview(p, {.holdSeconds = 0.3, .releaseSeconds = 0.1});
    ASSERT_TRUE(pcm);
    EXPECT_LT(rms(*pcm, 0, pcm->frames()), 20.0);
  }
}

TEST(Preview, NoteHasThePitchAsked) {
  // A4 = 440 Hz and A3 = 220 Hz: rising zero crossings of the left channel
  // over half a second of the held note.
  for (auto [key, hz] : {std::pair<uint8_t, double>{69, 440.0}, {57, 220.0}}) {
    SCOPED_TRACE(int(key));
    const std::optional<Pcm> pcm = renderPreview(sine(), {.key = key, .holdSeconds = 1.0, .releaseSeconds = 0});
    ASSERT_TRUE(pcm);
    int rising = 0;
    for (size_t f = 22050; f < 44100; ++f) rising += pcm->samples[2 * f - 2] < 0 && pcm->samples[2 * f] >= 0;
    EXPECT_NEAR(rising, hz / 2, 3);
  }
}

TEST(Preview, PitchTable) {
  EXPECT_EQ(fmPitch(69).block, 4);
  EXPECT_EQ(fmPitch(69).fnum, 1083);
  EXPECT_EQ(fmPitch(81).block, 5);  // an octave up: the next block, the same F-number
  EXPECT_EQ(fmPitch(81).fnum, 1083);
  EXPECT_EQ(fmPitch(0).block, 0);
  EXPECT_EQ(fmPitch(127).block, 7);  // above the chip's range: the highest it plays
  EXPECT_EQ(fmPitch(127).fnum, 2047);
}

// An OPM capture: the patch on a YM2151, with the chip's LFO as captured.
CapturedPatch opm(const FmPatch& patch, const OpmLfo& lfo = {}, ChipType chip = ChipType::YM2151) {
  CapturedPatch c;
  c.patch = patch;
  c.patch.family = Family::OPM;
  for (FmOperator& o : c.patch.op) o.ssg_eg = 0;  // no SSG-EG on the OPM
  c.chip = {chip, 0};
  c.lfo = lfo;
  return c;
}

TEST(OpmPreview, NoteSoundsAtThePitchAndLevelAskedAndDiesAway) {
  // One carrier at tl 0 (8160 after the DAC), held, then released at rr 8.
  for (auto [key, hz] : {std::pair<uint8_t, double>{69, 440.0}, {50, 146.832}}) {
    SCOPED_TRACE(int(key));
    FmPatch p = sine();
    p.op[3].rr = 12;
    std::string error;
    const std::optional<Pcm> pcm = renderPreview(opm(p), {.key = key, .holdSeconds = 1.0, .releaseSeconds = 0.5}, &error);
    ASSERT_TRUE(pcm) << error;
    ASSERT_EQ(pcm->frames(), 66150u);
    int rising = 0;
    for (size_t f = 22050; f < 44100; ++f) rising += pcm->samples[2 * f - 2] < 0 && pcm->samples[2 * f] >= 0;
    EXPECT_NEAR(rising, hz / 2, 2);
    EXPECT_NEAR(peakOf(pcm->samples), 8160, 100);
    EXPECT_NEAR(rms(*pcm, 0, 44100), 8160 / std::sqrt(2.0), 200);  // held at full level, both sides
    EXPECT_LT(peakOf(std::span(pcm->samples).last(2 * 4410)), 4);
  }
  // Channel 8's noise (captured with it) plays on channel 8: no tone.
  const std::optional<Pcm> noise = renderPreview(opm(sine(), {.ne = 1, .nfrq = 20}), {.key = 69});
  ASSERT_TRUE(noise);
  int rising = 0;
  for (size_t f = 1; f < 44100; ++f) rising += noise->samples[2 * f - 2] < 0 && noise->samples[2 * f] >= 0;
  EXPECT_GT(rising, 2000);
}

// --- OPLL --------------------------------------------------------------------

CapturedPatch opll(const FmPatch& patch, uint8_t volume = 0, ChipType chip = ChipType::YM2413) {
  CapturedPatch c;
  c.patch = patch;
  c.volume = volume;
  c.chip = {chip, 0};
  return c;
}

// A user patch that sounds a plain sine: the modulator silent (tl 63), the
// carrier held at full level.
FmPatch opllSine() {
  return opllPatchFromRegisters({0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x0F, 0x0F});
}
FmPatch romVoice(uint8_t n, ChipType chip = ChipType::YM2413) {
  return opllPatchFromRegisters(opllRom(chip).voices[n - 1u], n);
}

TEST(OpllPreview, UserPatchRomVoicesAndDrumsHaveSound) {
  const NoteOptions o{.key = 60, .holdSeconds = 0.5, .releaseSeconds = 0.5};
  struct Case {
    const char* name;
    CapturedPatch c;
  } cases[] = {
      {"user", opll(opllPatchFromRegisters({0x71, 0x21, 0x1C, 0x07, 0xF2, 0xF5, 0x13, 0x17}))},
      {"piano", opll(romVoice(3))},
      {"vrc7 bell", opll(romVoice(10, ChipType::VRC7), 0, ChipType::VRC7)},
      {"bd", opll(opllDrumPatch(ChipType::YM2413, Rhythm::BD))},
      {"hh", opll(opllDrumPatch(ChipType::YM2413, Rhythm::HH))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const std::optional<Pcm> pcm = renderPreview(c.c, o, &error);
    ASSERT_TRUE(pcm) << error;
    ASSERT_EQ(pcm->frames(), 44100u);
    const double onset = rms(*pcm, 0, 4410), tail = rms(*pcm, 44100 - 4410, 44100);
    EXPECT_GT(onset, 300.0);
    EXPECT_LT(tail, onset);  // released: fading or gone
  }
}

TEST(OpllPreview, VolumeAndPitchAsAsked) {
  // Volume 0 is 15 steps of 3 dB above volume 15: over 30 times the level.
  const NoteOptions o{.key = 69, .holdSeconds = 1.0, .releaseSeconds = 0};
  const std::optional<Pcm> loud = renderPreview(opll(opllSine(), 0), o);
  const std::optional<Pcm> soft = renderPreview(opll(opllSine(), 15), o);
  ASSERT_TRUE(loud && soft);
  EXPECT_GT(rms(*loud, 4410, 44100), 2000.0);
  EXPECT_GT(rms(*loud, 4410, 44100), 20 * rms(*soft, 4410, 44100));
  EXPECT_GT(rms(*soft, 4410, 44100), 10.0);
  // A4: 440 rising zero crossings a second.
  int rising = 0;
  for (size_t f = 22050; f < 44100; ++f) rising += loud->samples[2 * f - 2] < 0 && loud->samples[2 * f] >= 0;
  EXPECT_NEAR(rising, 220, 3);
}

// --- OPL ---------------------------------------------------------------------

CapturedPatch opl(const FmPatch& patch) {
  CapturedPatch c;
  c.patch = patch;
  c.chip = {ChipType::YMF262, 0};
  return c;
}

using gen::oplSine;
FmPatch oplDrum(Rhythm r) {
  FmPatch p = oplSine(r == Rhythm::BD ? 2 : 1);
  p.rhythm = r;
  for (unsigned s = 0; s < p.ops; ++s) p.op[s].egt = 0, p.op[s].d1r = 6, p.op[s].d1l = 4, p.op[s].rr = 6;
  return p;
}

TEST(OplPreview, TwoAndFourOperatorPatchesAndDrumsSoundAtThePitchAsked) {
  // The four-operator patch sounds only from the second channel of the
  // pair: silent unless the pair is joined in OPL3 mode. Its modulators
  // in series, two of them at work, and a waveform only the OPL3 plays.
  FmPatch four = oplSine(4);
  four.op[1].tl = 20;
  four.op[2].tl = 30;
  four.op[3].ws = 4;
  FmPatch two = oplSine(2);
  two.op[0].tl = 63;
  struct Case {
    const char* name;
    FmPatch patch;
    bool pitched;
  } cases[] = {
      {"2-op", two, true},
      {"4-op", oplSine(4), true},
      {"4-op fm", four, false},
      {"bd", oplDrum(Rhythm::BD), false},
      {"sd", oplDrum(Rhythm::SD), false},
      {"tom", oplDrum(Rhythm::TOM), false},
      {"cym", oplDrum(Rhythm::CYM), false},
      {"hh", oplDrum(Rhythm::HH), false},
  };
  const NoteOptions o{.key = 69, .holdSeconds = 1.0, .releaseSeconds = 0.5};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const std::optional<Pcm> pcm = renderPreview(opl(c.patch), o, &error);
    ASSERT_TRUE(pcm) << error;
    ASSERT_EQ(pcm->frames(), 66150u);
    const double onset = rms(*pcm, 0, 4410), tail = rms(*pcm, 66150 - 4410, 66150);
    EXPECT_GT(onset, 300.0);
    EXPECT_LT(tail, onset / 4);  // released
    if (!c.pitched) continue;
    EXPECT_GT(rms(*pcm, 22050, 44100), 2000.0);  // held
    int rising = 0;  // A4: 440 rising zero crossings a second
    for (size_t f = 22050; f < 44100; ++f) rising += pcm->samples[2 * f - 2] < 0 && pcm->samples[2 * f] >= 0;
    EXPECT_NEAR(rising, 220, 3);
  }
}

TEST(OplPreview, PitchTable) {
  // f = fnum * 49716 * 2^block / 2^20: A4 is 440 * 2^16 / 49716 = 580.0 at
  // block 4, the lowest block whose f-number fits in 10 bits.
  EXPECT_EQ(oplPitch(69).block, 4);
  EXPECT_EQ(oplPitch(69).fnum, 580);
  EXPECT_EQ(oplPitch(81).block, 5);
  EXPECT_EQ(oplPitch(81).fnum, oplPitch(69).fnum);
  EXPECT_EQ(oplPitch(127).block, 7);  // above the chip's range: the highest it plays
  EXPECT_EQ(oplPitch(127).fnum, 1023);
}

// Every playable voice keys on, plays softer at a lower velocity, releases
// and tells when it has died away.
TEST(PlayableVoices, StartReleaseFinished) {
  struct Case {
    const char* name;
    std::unique_ptr<Voice> voice;
  };
  Case cases[] = {{"opm", std::make_unique<OpmVoice>([] {
                     FmPatch p = sine();
                     p.family = Family::OPM;
                     p.op[3].rr = 15;
                     return p;
                   }(), OpmLfo{}, ChipType::YM2151, 22050)},
                  {"opll", std::make_unique<OpllVoice>(opllSine(), 0, 22050)},
                  {"opl", std::make_unique<OplVoice>([] {
                     FmPatch p = oplSine(2);
                     p.op[1].rr = 15;
                     return p;
                   }(), 22050)}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Voice& voice = *c.voice;
    EXPECT_TRUE(voice.finished());  // nothing started
    std::vector<int16_t> block(2 * 2205);
    auto level = [&] {
      voice.render(block.data(), 2205);
      double sum = 0;
      for (int16_t x : block) sum += double(x) * x;
      return std::sqrt(sum / double(block.size()));
    };
    voice.start(60, 127);
    const double full = level();
    EXPECT_GT(full, 2000.0);
    EXPECT_FALSE(voice.finished());
    voice.start(60, 40);  // a softer velocity: quieter
    level();
    EXPECT_LT(level(), full / 4);
    voice.release();
    int blocks = 0;
    while (!voice.finished() && blocks < 100) level(), ++blocks;
    EXPECT_TRUE(voice.finished());  // rr 15: gone in a few tenths of a second
    EXPECT_LT(blocks, 20);
    EXPECT_LT(level(), 2.0);
  }
}

// --- Note logs ----------------------------------------------------------------

TEST(NoteLog, EveryNoteLogReadsBackAsTheNoteItHolds) {
  const NoteOptions o{.key = 57, .holdSeconds = 0.75, .releaseSeconds = 0.25};
  const CapturedPatch notes[] = {
      captured(samplePatch(3)),
      opll(opllPatchFromRegisters({0x71, 0x21, 0x1C, 0x1F, 0xF2, 0xF5, 0x13, 0x17}), 4),
      opll(romVoice(9), 2),
      opll(romVoice(9, ChipType::VRC7), 2, ChipType::VRC7),
      opll(opllDrumPatch(ChipType::YM2413, Rhythm::CYM), 7),
      opl(oplSine(2)),
      opl([] {
        FmPatch p = oplSine(4);
        p.alg = 2, p.fb = 5;
        p.op[0] = FmOperator{.mul = 3, .tl = 21, .ar = 12, .d1r = 4, .d1l = 7, .rr = 5, .ksl = 2, .vib = 1, .ksr = 1, .ws = 6};
        p.op[2].am = 1;
        return p;
      }()),
      opl(oplDrum(Rhythm::BD)),
      opl(oplDrum(Rhythm::HH)),
      opm(samplePatch(5), {.lfrq = 0xC4, .amd = 20, .pmd = 100, .wf = 2, .ne = 0, .nfrq = 3}),
      opm(samplePatch(6), {.lfrq = 7, .amd = 0, .pmd = 0, .wf = 1, .ne = 1, .nfrq = 31}, ChipType::YM2164),
  };
  for (const CapturedPatch& c : notes) {
    SCOPED_TRACE(std::string(chipName(c.chip.type)) + " " + std::to_string(c.patch.preset) +
                 std::string(rhythmName(c.patch.rhythm)));
    EXPECT_EQ(noteLogProblem(noteLog(c, o)), "");
    const std::optional<NoteLog> note = readNoteLog(noteLog(c, o));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->captured.patch, c.patch);
    EXPECT_EQ(note->captured.chip, c.chip);
    EXPECT_EQ(note->captured.volume, c.volume);
    EXPECT_EQ(note->captured.lfo, c.lfo);
    EXPECT_EQ(note->options.key, o.key);
    EXPECT_DOUBLE_EQ(note->options.holdSeconds, o.holdSeconds);
    EXPECT_DOUBLE_EQ(note->options.releaseSeconds, o.releaseSeconds);
    // Every key: the same log again.
    for (unsigned k = 0; k < 128; ++k) {
      const NoteOptions ok{.key = static_cast<uint8_t>(k)};
      const std::vector<uint8_t> log = noteLog(c, ok);
      const std::optional<NoteLog> back = readNoteLog(log);
      ASSERT_TRUE(back) << k;
      EXPECT_EQ(noteLog(back->captured, back->options), log) << k;
    }
  }
}

TEST(NoteLog, AnyOtherLogIsNoNoteLog) {
  const CapturedPatch c = opll(romVoice(5), 3);
  const std::vector<uint8_t> log = noteLog(c, {});
  ASSERT_TRUE(readNoteLog(log));
  auto changed = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = log;
    b.at(at) = value;
    return b;
  };
  auto inserted = [&](std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> b = log;
    b.insert(b.begin() + 0x100, bytes);
    return b;
  };
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> others = {
      {"another chip's write", inserted({0x54, 0x20, 0xC7})},
      {"a second chip's write", inserted({0xA1, 0x30, 0x11})},
      {"a PSG write", inserted({0x50, 0x9F})},
      {"another register", inserted({0x51, 0x0F, 0x00})},
      {"a short wait", inserted({0x70})},
      {"a second key-on", inserted({0x51, 0x21, 0x10})},
      {"a YM2612 clock too", changed(0x2C, 1)},
      {"a YMF262 clock too", changed(0x5C, 1)},
      {"another version", changed(0x08, 0x70)},
      {"another clock", changed(0x10, 0x9A)},
      {"cut short", std::vector<uint8_t>(log.begin(), log.end() - 1)},
      {"data after the end", [&] { auto b = log; b.push_back(0x66); return b; }()},
      {"a header alone", std::vector<uint8_t>(log.begin(), log.begin() + 0x100)},
      {"a YM2612 song", VgmBuilder().patch(0, samplePatch(1)).keyOn(0).wait(10).keyOn(1).end().build()},
      {"nothing", {}},
  };
  for (const auto& [name, bytes] : others) EXPECT_FALSE(readNoteLog(bytes)) << name;
}

// The emulator is handed note logs only: anything else it could open (a
// GYM log, a VGM file with other chips or a tag) is refused with a reason
// before it sees it.
TEST(Preview, OnlyNoteLogsReachTheEmulator) {
  const std::vector<uint8_t> note = previewVgm(sine(), {.holdSeconds = 0.1, .releaseSeconds = 0.1});
  ASSERT_TRUE(renderLog(note));
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> v = note;
    std::copy(bytes.begin(), bytes.end(), v.begin() + static_cast<std::ptrdiff_t>(at));
    return v;
  };
  std::vector<uint8_t> cut(note.begin(), note.end() - 1);
  std::vector<uint8_t> longer = note;
  longer.insert(longer.end() - 1, {0x50, 0x9F});  // a PSG write before the end
  for (int i = 0; i < 4; ++i) longer[4 + i] = static_cast<uint8_t>((longer.size() - 4) >> (8 * i));
  std::vector<uint8_t> gym = gen::gymx(gen::GymBuilder().patch(0, sine()).keyOn(0).wait().wait().body());
  gym.resize(std::max<size_t>(gym.size(), 0x100), 0);
  const struct {
    const char* name;
    std::vector<uint8_t> log;
    const char* error;
  } cases[] = {
      {"gymx", gym, "not a VGM log"},
      {"tiny", {'V', 'g', 'm', ' '}, "not a note log: 4 bytes"},
      {"cut", cut, "not a note log: its length field is not its length"},
      {"psg_clock", with(0x0C, {0x99, 0x9E, 0x36, 0x00}), "not a note log: its header names more than a YM2612"},
      {"gd3_offset", with(0x14, {0x10}), "not a note log: its header names more than a YM2612"},
      {"old_version", with(0x08, {0x10, 0x01}), "not a note log: its header is not one"},
      {"psg_write", longer, "not a note log: command x50 at byte "},
      {"no_end", with(note.size() - 1, {0x62}), "not a note log: no end command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(renderLog(c.log, {}, &error));
    EXPECT_EQ(error.substr(0, std::string_view(c.error).size()), c.error);
    EXPECT_EQ(noteLogProblem(c.log), error);
  }
}

TEST(Preview, WavFileHoldsTheSamples) {
  Pcm pcm{22050, {1, -1, 32767, -32768, 0, 258}};
  TempDir dir;
  const std::string path = (dir.path() / "note.wav").string();
  ASSERT_TRUE(writeWav(path, pcm));
  const std::vector<uint8_t> bytes = readFile(path);
  ASSERT_EQ(bytes.size(), 44u + 12u);
  auto le32 = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24; };
  auto le16 = [&](size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(le32(4), 36u + 12u);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le16(20), 1);         // PCM
  EXPECT_EQ(le16(22), 2);         // stereo
  EXPECT_EQ(le32(24), 22050u);    // rate
  EXPECT_EQ(le32(28), 22050u * 4);
  EXPECT_EQ(le16(34), 16);
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  EXPECT_EQ(le32(40), 12u);
  for (size_t i = 0; i < pcm.samples.size(); ++i) EXPECT_EQ(int16_t(le16(44 + 2 * i)), pcm.samples[i]) << i;
}

}  // namespace
}  // namespace tonecap::test
