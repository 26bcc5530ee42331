// The playable voices, their mixer, the hearing level, the envelopes in
// real time and a patch heard in its song.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>


#include "fm/family.hpp"
#include "fm/opll_registers.hpp"
#include "preview/envelope.hpp"
#include "preview/level.hpp"
#include "preview/mixer.hpp"
#include "preview/opn_voice.hpp"
#include "preview/render.hpp"
#include "preview/song.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

// Operator 4 alone sounds (algorithm 7, the others at tl 127).
FmPatch sine(uint8_t rr = 8) {
  FmPatch p;
  p.alg = 7;
  for (FmOperator& o : p.op) o = FmOperator{.mul = 1, .tl = 127, .ar = 31, .d1r = 0, .d2r = 0, .d1l = 0, .rr = rr};
  p.op[3].tl = 0;
  return p;
}

std::vector<int16_t> renderVoice(Voice& v, size_t frames, size_t block) {
  std::vector<int16_t> out(2 * frames);
  for (size_t at = 0; at < frames; at += block) v.render(out.data() + 2 * at, std::min(block, frames - at));
  return out;
}

TEST(OpnVoice, ReleasedAtAnyMomentSoundsAsTheWholeNoteLog) {
  // Held for an odd number of frames in blocks of different sizes, released,
  // rendered on: the same samples as the log that keys off at the frame the
  // voice released at, rendered whole.
  FmPatch patch = samplePatch(7);
  for (FmOperator& o : patch.op) o.ar = 31, o.rr = 6;
  patch = carriersAtFullLevel(patch);
  for (auto [hold, block] : {std::pair<size_t, size_t>{0, 512}, {5003, 441}, {12011, 4096}}) {
    SCOPED_TRACE(hold);
    OpnVoice voice(patch);
    voice.start(64, 127);
    std::vector<int16_t> got = renderVoice(voice, hold, block);
    voice.release();
    const uint64_t keyOff = voice.releaseFrame();
    EXPECT_GE(keyOff, hold);  // then a lead for the worker, from the emulator's measured speed
    const std::vector<int16_t> rest = renderVoice(voice, 30000, block);
    got.insert(got.end(), rest.begin(), rest.end());

    const size_t frames = got.size() / 2;
    const auto want = renderLog(noteVgm(patch, 64, keyOff, OpnVoice::kReleaseFrames),
                                {.holdSeconds = frames / 44100.0, .releaseSeconds = 0});
    ASSERT_TRUE(want);
    ASSERT_EQ(want->samples.size(), got.size());
    size_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i) differ += got[i] != want->samples[i];
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(peakOf(got), 1000);
  }
}

TEST(OpnVoice, ReleaseDiesAwayAndFinishes) {
  OpnVoice voice(sine(15));
  voice.start(60, 127);
  renderVoice(voice, 4410, 1024);
  EXPECT_FALSE(voice.finished());
  voice.release();
  const std::vector<int16_t> tail = renderVoice(voice, 44100, 1024);
  EXPECT_TRUE(voice.finished());
  EXPECT_EQ(peakOf(std::span(tail).last(2048)), 0);
}

TEST(OpnVoice, VelocityTakesLevelOffTheCarriersOnly) {
  auto peakAt = [](uint8_t velocity) {
    OpnVoice voice(sine());
    voice.start(60, velocity);
    return peakOf(renderVoice(voice, 8820, 1024));
  };
  const int full = peakAt(127), half = peakAt(64);
  // 40 log10(127 / 64) = 11.9 dB.
  EXPECT_NEAR(20 * std::log10(double(full) / half), 11.9, 1.0);
  EXPECT_EQ(velocitySteps(127), 0u);
  EXPECT_EQ(velocitySteps(64), 16u);
}

TEST(VoiceTable, EveryFamilyPlaysAsManyNotesAsItsChipHasChannels) {
  for (auto [family, notes] : {std::pair{Family::OPN, 6u}, {Family::OPM, 8u}, {Family::OPL, 18u}, {Family::OPLL, 9u}}) {
    EXPECT_TRUE(canPlay(family));
    EXPECT_EQ(polyphony(family), notes);
    FmPatch p = samplePatch(1);
    p.family = family;
    p.ops = family == Family::OPN || family == Family::OPM ? 4 : 2;
    EXPECT_NE(makeVoice(p), nullptr);
  }
}

// Algorithm 4 (1 > 2, 3 > 4): operator 3 (op[1]) modulating operator 4
// (op[3]) at `modTl`, operator 4 at `carrierTl`; operator 1 (op[0]) a
// silent modulator, operator 2 (op[2]) a carrier at tl 30.
FmPatch chain(uint8_t modTl, uint8_t carrierTl) {
  FmPatch p = sine();
  p.alg = 4;
  p.op[0].tl = 127;
  p.op[1].tl = modTl;
  p.op[2].tl = 30;
  p.op[3].tl = carrierTl;
  return p;
}

TEST(HearingLevel, ComesFromTheCarriersOnly) {
  // Carriers raised together by the loudest one's level: 30 and 60 become
  // 0 and 30; the modulators (0 and 127) stay.
  const FmPatch raised = carriersAtFullLevel(chain(0, 60));
  EXPECT_EQ(raised.op[2].tl, 0);
  EXPECT_EQ(raised.op[3].tl, 30);
  EXPECT_EQ(raised.op[1].tl, 0);
  EXPECT_EQ(raised.op[0].tl, 127);

  // Algorithm 0, operator 4 the one carrier: with operator 3 modulating it
  // at tl 0 and the carrier at 60, it is heard at the same level as the
  // same patch with the carrier at 0.
  FmPatch a = chain(0, 60), b = chain(0, 0);
  a.alg = b.alg = 0;
  a.op[2].tl = b.op[2].tl = 127;
  EXPECT_EQ(carriersAtFullLevel(a), carriersAtFullLevel(b));
  auto heard = [](const FmPatch& p) {
    auto pcm = renderPreview(carriersAtFullLevel(p), {.holdSeconds = 0.3, .releaseSeconds = 0.1});
    EXPECT_TRUE(pcm);
    applyGain(pcm->samples, hearingGain(peakOf(pcm->samples)));
    return peakOf(pcm->samples);
  };
  const int pa = heard(a), pb = heard(b);
  EXPECT_EQ(pa, pb);
  EXPECT_NEAR(20 * std::log10(pa / 32767.0), kHearingPeakDb, 0.1);
  // As in the song, the soft one is about 45 dB (60 steps of 0.75 dB)
  // quieter; the chip's output stage adds a little to very quiet sounds.
  const auto songA = renderPreview(a, {.holdSeconds = 0.3, .releaseSeconds = 0.1});
  const auto songB = renderPreview(b, {.holdSeconds = 0.3, .releaseSeconds = 0.1});
  EXPECT_NEAR(20 * std::log10(double(peakOf(songB->samples)) / peakOf(songA->samples)), 45.0, 4.0);
}

TEST(HearingLevel, GainIsCappedAndSilenceStaysSilent) {
  EXPECT_DOUBLE_EQ(hearingGain(0), 1.0);
  EXPECT_NEAR(hearingGain(1), 100.0, 1e-9);  // +40 dB at most
  EXPECT_NEAR(hearingGain(16422), 1.0, 1e-3);
  EXPECT_LT(hearingGain(32767), 1.0);  // louder than -6 dBFS: brought down
  std::vector<int16_t> s = {100, -100, 32000, 0};
  applyGain(s, 2.0);
  EXPECT_EQ(s, (std::vector<int16_t>{200, -200, 32767, 0}));
}

TEST(HearingLevel, EstimateLandsNearTheRenderedPeak) {
  // One carrier: the estimate within 2 dB of the rendered note's own peak,
  // for fast and slow attacks, notes and algorithms with one carrier.
  for (unsigned seed = 2; seed <= 12; seed += 2) {
    FmPatch p = samplePatch(seed);
    p.alg = seed % 4;  // operator 4 the only carrier
    p.op[3].ar = uint8_t(4 + seed * 2);
    p.op[3].ssg_eg = 0;
    p.fms = p.ams = 0;
    p = carriersAtFullLevel(p);
    const uint8_t key = uint8_t(48 + seed * 2);
    const auto pcm = renderPreview(p, {.key = key});
    ASSERT_TRUE(pcm);
    const double rendered = hearingGain(peakOf(pcm->samples));
    SCOPED_TRACE(testing::Message() << "seed " << seed << " ar " << int(p.op[3].ar));
    EXPECT_NEAR(20 * std::log10(estimatedHearingGain(p, key) / rendered), 0.0, 2.0);
  }
}

TEST(HearingLevel, OpmWindowAndWavFileAgree) {
  // The window's voice sounds as the WAV file's note log while held, and
  // the window's gain is the one the WAV file gets: one OPM master is heard
  // at one level in both, with one carrier, two, three and all four.
  for (unsigned seed = 1; seed <= 6; ++seed) {
    FmPatch p = samplePatch(seed);
    p.family = Family::OPM;
    p.alg = std::array<uint8_t, 6>{0, 3, 4, 6, 2, 7}[seed - 1];
    for (FmOperator& o : p.op) o.ssg_eg = 0, o.dt2 = uint8_t(seed % 4);
    p.op[3].ar = uint8_t(6 + seed * 4);
    p.fms = p.ams = 0;
    p = carriersAtFullLevel(p);
    const uint8_t key = uint8_t(45 + seed * 4);
    SCOPED_TRACE(testing::Message() << "seed " << seed << " alg " << int(p.alg));

    std::unique_ptr<Voice> voice = makeVoice(p);
    ASSERT_TRUE(voice);
    const Pcm window = renderHeldNote(*voice, {.key = key});
    CapturedPatch c;
    c.patch = p;
    c.chip = {ChipType::YM2151, 0};
    const std::optional<NoteLog> note = readNoteLog(noteLog(c, {.key = key}));
    ASSERT_TRUE(note);
    std::optional<Pcm> wav = renderNote(*note);
    ASSERT_TRUE(wav);
    // The same sound up to the key-off, which the voice writes as soon as
    // the resampler has room (a few milliseconds on), the log at its tick.
    const auto differ = std::mismatch(window.samples.begin(), window.samples.end(), wav->samples.begin()).first;
    EXPECT_GE((differ - window.samples.begin()) / 2, 43500);
    EXPECT_GT(peakOf(wav->samples), 500);
    EXPECT_NEAR(20 * std::log10(estimatedHearingGain(p, key) / hearingGain(peakOf(wav->samples))), 0.0, 0.01);
  }
}

TEST(HearingLevel, OplEstimateLandsNearTheRenderedPeak) {
  // The OPL has no envelope model here: the estimate is the carrier's level
  // against one carrier's peak on the emulator, within 2 dB of the note.
  for (unsigned seed = 1; seed <= 6; ++seed) {
    FmPatch p;
    p.family = Family::OPL;
    p.ops = 2;
    p.fb = uint8_t(seed % 8);
    p.op[0] = FmOperator{.mul = uint8_t(seed), .tl = uint8_t(10 * seed), .ar = 15, .d1r = 3, .d1l = 5, .rr = 7,
                         .egt = uint8_t(seed & 1), .ws = uint8_t(seed % 8)};
    p.op[1] = FmOperator{.mul = 1, .tl = uint8_t(seed * 3), .ar = uint8_t(9 + seed), .d1r = 2, .d1l = 3, .rr = 7,
                         .egt = 1, .ws = uint8_t(seed % 3)};
    p = carriersAtFullLevel(p);
    const uint8_t key = uint8_t(48 + seed * 3);
    const auto pcm = renderPreview(p, {.key = key});
    ASSERT_TRUE(pcm);
    SCOPED_TRACE(seed);
    EXPECT_NEAR(20 * std::log10(estimatedHearingGain(p, key) / hearingGain(peakOf(pcm->samples))), 0.0, 2.0);
  }
}

TEST(HearingLevel, GainFromTheNotesStartIsTheWholeNotes) {
  // The gain the window's keys play at, from the note rendered up to its
  // carriers' loudest moment, against the --wav reckoning over the whole
  // note: slow and fast attacks, several carriers at once, every family.
  std::vector<CapturedPatch> cases;
  for (uint8_t alg : {0, 4, 7}) {
    FmPatch p = samplePatch(alg + 2u);
    p.alg = alg, p.fms = p.ams = 0;
    for (unsigned s = 0; s < 4; ++s) p.op[s].ssg_eg = 0, p.op[s].ar = uint8_t(6 + 7 * s);
    cases.push_back({.patch = p});
  }
  for (uint8_t ar : {4, 15}) {
    FmPatch opl;
    opl.family = Family::OPL, opl.ops = 2, opl.alg = ar & 1, opl.fb = 4;
    opl.op[0] = FmOperator{.mul = 2, .tl = 12, .ar = ar, .d1r = 3, .d1l = 4, .rr = 6, .egt = 1, .ws = 1};
    opl.op[1] = FmOperator{.mul = 1, .tl = 0, .ar = uint8_t(ar - 2), .d1r = 5, .d1l = 6, .rr = 6, .egt = 0};
    cases.push_back({.patch = opl});
  }
  cases.push_back({.patch = opllPatchFromRegisters({0x21, 0x61, 0x1C, 0x07, 0x53, 0x45, 0x24, 0x36})});
  for (const CapturedPatch& c : cases) {
    for (uint8_t key : {36, 60, 84}) {
      SCOPED_TRACE(testing::Message() << familyName(c.patch.family) << " alg " << int(c.patch.alg) << " key "
                                      << int(key));
      const CapturedPatch heard = atHearingLevel(c);
      const auto whole = renderPreview(heard, {.key = key});
      ASSERT_TRUE(whole);
      EXPECT_NEAR(20 * std::log10(renderedHearingGain(heard, key) / hearingGain(peakOf(whole->samples))), 0.0, 1.0);
      EXPECT_LT(loudestMomentMs(heard, key), 1000.0);
    }
  }
}

TEST(Mixer, KeepsThePolyphonyAndDropsFinishedVoices) {
  // A voice of a constant level that ends `tail` frames after release.
  struct Dc final : Voice {
    explicit Dc(int16_t level, size_t tail = 0) : level(level), tail(tail) {}
    void start(uint8_t, uint8_t) override {}
    void release() override { released = true; }
    void render(int16_t* out, size_t frames) override {
      for (size_t i = 0; i < frames; ++i) {
        const bool on = !released || played < tail;
        out[2 * i] = out[2 * i + 1] = on ? level : 0;
        played += released;
      }
    }
    bool finished() const override { return released && played >= tail; }
    int16_t level;
    size_t tail, played = 0;
    bool released = false;
  };
  VoiceMixer mixer(2);
  std::vector<int16_t> out(8);
  mixer.add(60, std::make_unique<Dc>(4000), 1.0);
  mixer.add(62, std::make_unique<Dc>(2000, 4), 1.0);
  mixer.render(out.data(), 4);
  EXPECT_EQ(out[0], 6000);
  // A third note takes the oldest held voice's place (none released yet).
  mixer.add(64, std::make_unique<Dc>(1000), 2.0);
  EXPECT_EQ(mixer.sounding(), 2u);
  mixer.render(out.data(), 4);
  EXPECT_EQ(out[0], 4000);  // 2000 + 2 x 1000
  // Released voices play their tail, then go.
  mixer.release(62);
  mixer.render(out.data(), 4);
  EXPECT_EQ(mixer.sounding(), 1u);
  mixer.release(64);
  mixer.render(out.data(), 4);
  EXPECT_EQ(mixer.sounding(), 0u);
  EXPECT_EQ(out[0], 0);
  // Sums past half scale bend toward full scale, never past it.
  EXPECT_FLOAT_EQ(softLimit(0.4f), 0.4f);
  EXPECT_LT(softLimit(3.0f), 1.0f);
  EXPECT_GT(softLimit(3.0f), softLimit(1.0f));
  EXPECT_FLOAT_EQ(softLimit(-3.0f), -softLimit(3.0f));
}

FmOperator envelopeOp(uint8_t ar, uint8_t d1r = 0, uint8_t d1l = 0, uint8_t d2r = 0, uint8_t rr = 15) {
  return FmOperator{.tl = 0, .rs = 0, .ar = ar, .d1r = d1r, .d2r = d2r, .d1l = d1l, .rr = rr};
}

TEST(Envelope, AttackTimesFollowTheChipsRates) {
  const EnvelopeTiming at = envelopeTiming(ChipType::YM2612, 60);
  // Attack rate 4: a slow swell, under a quarter of full level after a second.
  const auto slow = operatorEnvelope(Family::OPN, envelopeOp(4), at);
  EXPECT_LT(envelopeLevelAt(slow, 999), 0.25);
  EXPECT_GT(envelopeLevelAt(slow, 999), 0.0);
  // Attack rate 31: full level at once.
  const auto fast = operatorEnvelope(Family::OPN, envelopeOp(31), at);
  EXPECT_DOUBLE_EQ(envelopeLevelAt(fast, 1.0), 1.0);
  // Attack rate 0 never sounds; rates between rise in order.
  EXPECT_EQ(envelopePeak(operatorEnvelope(Family::OPN, envelopeOp(0), at)), 0.0);
  double before = 0;
  for (uint8_t ar = 2; ar <= 30; ar += 4) {
    const double level = envelopeLevelAt(operatorEnvelope(Family::OPN, envelopeOp(ar), at), 100);
    EXPECT_GE(level, before) << int(ar);
    before = level;
  }
  // Attack rate 20 (rate 40 + ks 2): a few milliseconds to full level.
  const auto mid = operatorEnvelope(Family::OPN, envelopeOp(20), at);
  EXPECT_LT(envelopeLevelAt(mid, 1.0), 0.5);
  EXPECT_DOUBLE_EQ(envelopeLevelAt(mid, 30.0), 1.0);
}

TEST(Envelope, DecaysSustainAndRelease) {
  const EnvelopeTiming at = envelopeTiming(ChipType::YM2612, 60);
  // d1l 4 (12 dB) reached by the first decay, held with d2r 0, then released.
  const auto held = operatorEnvelope(Family::OPN, envelopeOp(31, 20, 4, 0, 8), at);
  EXPECT_NEAR(envelopeLevelAt(held, 900), attenuationLevel(4 * 32), 0.01);
  EXPECT_LT(envelopeLevelAt(held, 1490), 0.01);
  // The second decay goes on below d1l; tl lowers the whole curve.
  const auto falling = operatorEnvelope(Family::OPN, envelopeOp(31, 20, 4, 10, 8), at);
  EXPECT_LT(envelopeLevelAt(falling, 900), envelopeLevelAt(held, 900) * 0.8);
  FmOperator quieter = envelopeOp(31, 20, 4, 0, 8);
  quieter.tl = 16;  // 12 dB
  EXPECT_NEAR(envelopePeak(operatorEnvelope(Family::OPN, quieter, at)), attenuationLevel(128), 1e-9);
  // Rate scaling: a higher note decays faster.
  FmOperator scaled = envelopeOp(31, 8, 15, 0, 0);
  scaled.rs = 3;
  EXPECT_LT(envelopeLevelAt(operatorEnvelope(Family::OPN, scaled, envelopeTiming(ChipType::YM2612, 96)), 200),
            envelopeLevelAt(operatorEnvelope(Family::OPN, scaled, envelopeTiming(ChipType::YM2612, 36)), 200));
  // OPN and OPM share the model; the YM2151's envelope clock is its own.
  EXPECT_FALSE(operatorEnvelope(Family::OPM, envelopeOp(4), envelopeTiming(ChipType::YM2151, 60)).empty());
  EXPECT_NEAR(envelopeTiming(ChipType::YM2151, 60).egClockHz, 3579545.0 / 64 / 3, 1e-6);
  // A4: block 4, F-number 1083 (bit 10 set, bits 9-7 clear): 4 << 2 | 1 << 1 | 0.
  EXPECT_EQ(opnKeycode(4, 1083), 18);
  EXPECT_EQ(opnKeycode(4, 1023), 4 << 2 | 1);  // bit 10 clear, bits 9-7 set: the last bit 1
}

// OPL and OPLL: 4-bit rates stepped every sample, egt choosing between a
// held sustain and a decay at the release rate, ksr and ksl by the pitch.
TEST(Envelope, OplAndOpllEnvelopeGenerators) {
  auto op = [](uint8_t ar, uint8_t dr, uint8_t sl, uint8_t rr, uint8_t egt) {
    return FmOperator{.tl = 0, .ar = ar, .d1r = dr, .d1l = sl, .rr = rr, .egt = egt};
  };
  EXPECT_NEAR(envelopeTiming(ChipType::YM3812, 60).egClockHz, 3579545.0 / 72, 1e-6);
  EXPECT_NEAR(envelopeTiming(ChipType::YMF262, 60).egClockHz, 14318180.0 / 288, 1e-6);
  EXPECT_NEAR(envelopeTiming(ChipType::YM2413, 60).egClockHz, 3579545.0 / 72, 1e-6);
  for (Family f : {Family::OPL, Family::OPLL}) {
    SCOPED_TRACE(std::string(familyName(f)));
    const ChipType chip = f == Family::OPL ? ChipType::YM3812 : ChipType::YM2413;
    const EnvelopeTiming at = envelopeTiming(chip, 60);
    // ar 15 is full level at once, ar 0 never sounds, ar 3 swells slowly.
    EXPECT_DOUBLE_EQ(envelopeLevelAt(operatorEnvelope(f, op(15, 0, 0, 0, 1), at), 1.0), 1.0);
    EXPECT_EQ(envelopePeak(operatorEnvelope(f, op(0, 4, 0, 4, 1), at)), 0.0);
    const auto slow = operatorEnvelope(f, op(3, 0, 0, 0, 1), at);
    EXPECT_GT(envelopeLevelAt(slow, 300), 0.0);
    EXPECT_LT(envelopeLevelAt(slow, 300), 0.5);
    // egt 1: the decay stops at sl (4: 12 dB) and holds until the key-off.
    const auto held = operatorEnvelope(f, op(15, 8, 4, 6, 1), at);
    EXPECT_NEAR(envelopeLevelAt(held, 900), attenuationLevel(4 * 32), 0.01);
    EXPECT_LT(envelopeLevelAt(held, 1490), envelopeLevelAt(held, 900) * 0.5);
    // egt 0: past sl it goes on falling at the release rate.
    const auto decaying = operatorEnvelope(f, op(15, 8, 4, 6, 0), at);
    EXPECT_LT(envelopeLevelAt(decaying, 900), envelopeLevelAt(held, 900) * 0.5);
    // ksr 1: a high note decays faster than with ksr 0.
    FmOperator scaled = op(15, 5, 15, 0, 1);
    const EnvelopeTiming high = envelopeTiming(chip, 96);
    const double plain = envelopeLevelAt(operatorEnvelope(f, scaled, high), 300);
    scaled.ksr = 1;
    EXPECT_LT(envelopeLevelAt(operatorEnvelope(f, scaled, high), 300), plain * 0.7);
    // ksl: no attenuation at ksl 0, the most at 6 dB an octave (3 on both).
    FmOperator loud = op(15, 0, 0, 0, 1);
    std::array<double, 4> peak{};
    for (uint8_t ksl = 0; ksl < 4; ++ksl) {
      loud.ksl = ksl;
      peak[ksl] = envelopePeak(operatorEnvelope(f, loud, high));
    }
    EXPECT_DOUBLE_EQ(peak[0], 1.0);
    EXPECT_LT(peak[3], std::min(peak[1], peak[2]));
    // The two middle settings swap between the chips: OPL 1 is 3 dB an
    // octave and 2 1.5 dB; OPLL 1 is 1.5 dB and 2 3 dB.
    if (f == Family::OPL)
      EXPECT_LT(peak[1], peak[2]);
    else
      EXPECT_GT(peak[1], peak[2]);
  }
  // The OPLL releases a decaying tone (egt 0) at its fixed rate 7: rr 15
  // releases at once only with egt 1.
  const EnvelopeTiming opll = envelopeTiming(ChipType::YM2413, 60);
  const auto sustained = operatorEnvelope(Family::OPLL, op(15, 0, 15, 15, 1), opll);
  const auto percussive = operatorEnvelope(Family::OPLL, op(15, 0, 15, 15, 0), opll);
  EXPECT_LT(envelopeLevelAt(sustained, 1020), 0.01);
  EXPECT_GT(envelopeLevelAt(percussive, 1020), 0.1);
  // The OPL's key-scale level: 0 at block 0, 21 dB at the top of block 7.
  EXPECT_EQ(oplKeyScale(0, 1023), 0);
  EXPECT_EQ(oplKeyScale(7, 1023), 56);
  EXPECT_EQ(oplKeyScale(4, 512), 48 - 24);
}

// Every rate and level at its ends: a curve from key-on to its end, in time
// order, levels within 0-1, a point at the key-off, the expected peak.
TEST(Envelope, StaysInRangeAtEveryExtreme) {
  auto allRates = [](uint8_t rate, uint8_t tl) {
    return FmOperator{.tl = tl, .ar = rate, .d1r = rate, .d2r = rate, .d1l = 15, .rr = uint8_t(rate > 15 ? 15 : rate)};
  };
  struct Case {
    FmOperator op;
    double peak;
  };
  const Case cases[] = {
      {allRates(0, 0), 0.0},     // attack rate 0: never sounds
      {allRates(31, 0), 1.0},    // at once to full level
      {allRates(31, 127), attenuationLevel(127 * 8)},  // tl 127: as quiet as the chip goes
      {allRates(0, 127), 0.0},
      {envelopeOp(31, 0, 0, 0, 0), 1.0},
      {FmOperator{.tl = 64, .ar = 20, .d1r = 10, .d2r = 5, .d1l = 3, .rr = 7}, attenuationLevel(64 * 8)},
  };
  const EnvelopeTiming at = envelopeTiming(ChipType::YM2612, 60);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ar " << int(c.op.ar) << " tl " << int(c.op.tl));
    const auto curve = operatorEnvelope(Family::OPN, c.op, at);
    ASSERT_GE(curve.size(), 2u);
    EXPECT_EQ(curve.front().ms, 0.0);
    EXPECT_NEAR(curve.back().ms, at.endMs, 0.1);
    double lastMs = 0;
    bool keyOff = false;
    for (const EnvelopePoint& p : curve) {
      EXPECT_TRUE(std::isfinite(p.ms) && std::isfinite(p.level));
      EXPECT_GE(p.ms, lastMs);
      EXPECT_GE(p.level, 0.0);
      EXPECT_LE(p.level, 1.0);
      keyOff |= std::abs(p.ms - at.keyOffMs) < 0.1;
      lastMs = p.ms;
    }
    EXPECT_TRUE(keyOff);
    EXPECT_NEAR(envelopePeak(curve), c.peak, 1e-9);
  }
  // Rates of 0 after the attack hold full level to the key-off; release
  // rate 0 (a rate of 2 on the chip) fades slowly, the fastest release is
  // silent soon after the key-off.
  const auto held = operatorEnvelope(Family::OPN, envelopeOp(31, 0, 0, 0, 0), at);
  for (double ms : {0.5, 500.0, 999.0}) EXPECT_DOUBLE_EQ(envelopeLevelAt(held, ms), 1.0) << ms;
  EXPECT_GT(envelopeLevelAt(held, 1499), 0.9);
  EXPECT_LT(envelopeLevelAt(held, 1499), 1.0);
  const auto cut = operatorEnvelope(Family::OPN, envelopeOp(31, 0, 0, 0, 15), at);
  EXPECT_DOUBLE_EQ(envelopeLevelAt(cut, at.keyOffMs - 1), 1.0);
  EXPECT_EQ(envelopeLevelAt(cut, at.keyOffMs + 20), 0.0);
}

TEST(Song, OnlyTheMastersChannelIsHeard) {
  // Channel 1 plays A4 and channel 3 A3, both from frame 22050; heard from
  // frame 11025 with only channel 3 (index 2) audible: A3 alone, from
  // 11025 frames in.
  FmPatch p = sine();
  VgmBuilder b;
  b.wait(22050);
  for (unsigned c : {0u, 2u}) {
    b.patch(c, p);
    const FmPitch pitch = fmPitch(c == 0 ? 69 : 57);
    b.ym(0, uint8_t(0xA4 + c), uint8_t(pitch.block << 3 | pitch.fnum >> 8)).ym(0, uint8_t(0xA0 + c), uint8_t(pitch.fnum));
    b.keyOn(c);
  }
  b.wait(44100).end();
  const std::vector<uint8_t> log = b.build();
  std::string error;
  const auto pcm = renderSongExcerpt(log, {2, 11025, 44100}, &error);
  ASSERT_TRUE(pcm) << error;
  ASSERT_EQ(pcm->frames(), 44100u);
  EXPECT_EQ(peakOf(std::span(pcm->samples).first(2 * 10000)), 0);  // before the key-on
  int rising = 0;
  for (size_t f = 22050; f < 44100; ++f) rising += pcm->samples[2 * f - 2] < 0 && pcm->samples[2 * f] >= 0;
  EXPECT_NEAR(rising, 110, 3);  // 220 Hz over half a second
  // Gzip-packed logs play too; a log libgme refuses says why.
  EXPECT_TRUE(renderSongExcerpt(gzip(log), {2, 11025, 100}));
  EXPECT_FALSE(renderSongExcerpt(std::vector<uint8_t>(64, 0x41), {0, 0, 100}, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(songExcerptAt(2, 30000).fromFrame, 0u);
  EXPECT_EQ(songExcerptAt(2, 100000).fromFrame, 100000u - 44100u);
}

}  // namespace
}  // namespace tonecap::test
