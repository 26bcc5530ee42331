// The FM synthesis core: the OPM engine at its own rate (pitch by key code
// and fraction, DT1, DT2, envelope times by rate, the LFO, the noise
// channel, the DAC's cut) and the resampled stream.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "synth/chip_synth.hpp"
#include "synth/opm.hpp"

namespace tonecap::test {
namespace {

using synth::Opm;

constexpr double kOpmRate = 3579545.0 / 64;

// A YM2151 whose channel `c` plays a plain sine: algorithm 7, only C2 at a
// level (tl 0), the others at tl 127; every envelope at its fastest attack
// and no decay.
struct OpmChip {
  Opm opm;
  unsigned c;

  explicit OpmChip(unsigned channel = 0) : c(channel) {
    w(0x20 + c, 0xC7);
    for (unsigned s = 0; s < 4; ++s) {
      w(0x40 + 8 * s + c, 0x01);  // mul 1
      w(0x60 + 8 * s + c, s == 3 ? 0 : 127);
      w(0x80 + 8 * s + c, 31);
      w(0xA0 + 8 * s + c, 0);
      w(0xC0 + 8 * s + c, 0);
      w(0xE0 + 8 * s + c, 0x0F);  // rr 15
    }
  }
  void w(unsigned reg, uint8_t value) { opm.write(0, static_cast<uint8_t>(reg), value); }
  // C2's register `base` (0x40-0xE0).
  void c2(unsigned base, uint8_t value) { w(base + 24 + c, value); }
  void key(uint8_t kc, uint8_t kf = 0) {
    w(0x28 + c, kc);
    w(0x30 + c, static_cast<uint8_t>(kf << 2));
    w(0x08, static_cast<uint8_t>(0x78 | c));
  }
  // One sample more; the envelope of C2 after it.
  uint16_t step() {
    int32_t stereo[2];
    opm.generate(stereo, 1);
    return opm.core().envelope(c, 3).attenuation;
  }
  // The left channel of the next `n` samples.
  std::vector<int32_t> run(size_t n) {
    std::vector<int32_t> stereo(2 * n), left(n);
    opm.generate(stereo.data(), n);
    for (size_t i = 0; i < n; ++i) left[i] = stereo[2 * i];
    return left;
  }
};

// The frequency of a periodic signal from its rising zero crossings,
// interpolated between samples.
double frequency(const std::vector<int32_t>& x, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i)
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

double cents(double f, double ref) { return 1200 * std::log2(f / ref); }

TEST(OpmEngine, PitchFollowsKeyCodeFractionAndDetunes) {
  // Key code: octave and a note code (C# 0 ... C 14, 3/7/11/15 unused);
  // octave 4's A (code 10) is 440 Hz, each code a semitone up, KF in 64ths.
  struct Case {
    uint8_t kc, kf, mul, dt1;
    double semitonesFromA4;
  };
  const Case cases[] = {
      {0x4A, 0, 1, 0, 0},       {0x4A, 32, 1, 0, 0.5},     {0x4E, 0, 1, 0, 3},  {0x40, 0, 1, 0, -8},
      {0x10, 17, 1, 0, -44 + 17 / 64.0}, {0x75, 63, 1, 0, 32 + 63 / 64.0}, {0x4A, 0, 3, 0, 12 * std::log2(3.0)},
      {0x2A, 0, 0, 0, -36},      // mul 0: half
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(k.kc) << " kf " << std::dec << int(k.kf) << " mul " << int(k.mul));
    OpmChip chip;
    chip.c2(0x40, k.mul);
    chip.key(k.kc, k.kf);
    const double got = frequency(chip.run(size_t(kOpmRate)), kOpmRate);
    // The chip's step table lies within 2.5 cents of equal temperament.
    EXPECT_NEAR(cents(got, 440.0 * std::exp2(k.semitonesFromA4 / 12)), 0, 3.0);
    // And the sound is exactly the step the table gives.
    const uint32_t step = synth::opmKeyStep(uint32_t{k.kc} << 6 | k.kf, 0);
    const double table = (k.mul ? k.mul : 0.5) * step * kOpmRate / (1 << 20);
    EXPECT_NEAR(cents(got, table), 0, 0.05);
  }
}

TEST(OpmEngine, Dt1AddsTheDataSheetsStepAndDt2TheManualsCents) {
  // DT1 3 at key code 18 (octave 4, A) adds 9 steps of the 20-bit phase;
  // DT1 7 takes them off.
  auto at = [](uint8_t dt1, uint8_t dt2) {
    OpmChip chip;
    chip.c2(0x40, static_cast<uint8_t>(dt1 << 4 | 1));
    chip.c2(0xC0, static_cast<uint8_t>(dt2 << 6));
    chip.key(0x4A);
    return frequency(chip.run(size_t(kOpmRate)), kOpmRate);
  };
  const double plain = at(0, 0), hz = 9 * kOpmRate / (1 << 20);
  EXPECT_NEAR(at(3, 0) - plain, hz, 0.01);
  EXPECT_NEAR(at(7, 0) - plain, -hz, 0.01);
  // DT2: +600, +781, +950 cents.
  EXPECT_NEAR(cents(at(0, 1), plain), 600, 3);
  EXPECT_NEAR(cents(at(0, 2), plain), 781, 3);
  EXPECT_NEAR(cents(at(0, 3), plain), 950, 3);
}

TEST(OpmEngine, EnvelopeTimesFollowTheRateTable) {
  // The envelope clock is the sample rate / 3 (18643 Hz). A rate below 48
  // adds 4-7 steps in 8 updates (rate & 3), one update every 2^(11 - rate /
  // 4) clocks; 48-59 update every clock by 1-2, 2-3 or 4-6 on average
  // ((4 + rate & 3) / 4 doubled every 4 rates); 60 and up by 8. Timed to
  // 84 dB (896 steps), where a released operator is done. With KS 0 at
  // octave 0 no key scaling applies.
  auto decayMs = [](unsigned rate) {
    const unsigned k = rate / 4, m = rate % 4;
    const double perClock = rate >= 60   ? 8.0
                            : rate >= 48 ? std::exp2(double(k) - 12) * (4 + m) / 4
                                         : (4 + m) / 8.0 / double(1u << (11 - k));
    return 896 / perClock / (kOpmRate / 3) * 1000;
  };
  for (unsigned rr : {6u, 9u, 11u, 13u, 15u}) {  // release rates 4 rr + 2: 26, 38, 46, 54, 62
    SCOPED_TRACE(rr);
    OpmChip chip;
    chip.c2(0xE0, static_cast<uint8_t>(rr));
    chip.key(0x00);
    chip.run(16);
    ASSERT_EQ(chip.opm.core().envelope(0, 3).attenuation, 0);  // ar 31: full at once
    chip.w(0x08, 0x00);
    size_t n = 0;
    while (n < size_t(kOpmRate) * 5 && chip.step() < 0x380) ++n;
    ++n;
    EXPECT_NEAR(n / kOpmRate * 1000, decayMs(4 * rr + 2), decayMs(4 * rr + 2) * 0.03);
  }
  // Attack: each rate 4 higher takes half the time; 62 and up is at once.
  auto attack = [](uint8_t ar) {
    OpmChip chip;
    chip.c2(0x80, ar);
    chip.key(0x00);
    size_t n = 0;
    while (n < size_t(kOpmRate) * 20 && chip.step() > 0) ++n;
    return double(n);
  };
  for (uint8_t ar : {8, 12, 16, 20}) EXPECT_NEAR(attack(ar) / attack(ar + 2), 2.0, 0.15) << int(ar);
  EXPECT_EQ(attack(31), 0.0);
}

TEST(OpmEngine, LfoPeriodFollowsLfrq) {
  // A square AM at full depth: the note drops ~95 dB for half of each
  // period. LFRQ 0xFF is 52.9 Hz; each 16 down halves it, and LFRQ's low
  // four bits are a mantissa with a hidden one: 0xF0 is 52.9 x 16 / 31.
  for (auto [lfrq, hz] : {std::pair<uint8_t, double>{0xF0, 52.9 * 16 / 31}, {0xE8, 52.9 * 24 / 62}, {0xFF, 52.9}}) {
    SCOPED_TRACE(int(lfrq));
    OpmChip chip;
    chip.w(0x18, lfrq);
    chip.w(0x19, 0x7F);  // amd
    chip.w(0x1B, 1);     // square
    chip.w(0x38, 0x03);  // ams 3
    chip.c2(0xA0, 0x80);  // ame
    chip.key(0x4A);
    const std::vector<int32_t> x = chip.run(size_t(kOpmRate) * 2);
    // Loud and quiet stretches of 32 samples; the period from the first to
    // the last quiet-to-loud edge.
    double first = -1, last = -1;
    int edges = 0;
    bool wasLoud = true;
    for (size_t at = 0; at + 32 <= x.size(); at += 32) {
      int32_t peak = 0;
      for (size_t i = at; i < at + 32; ++i) peak = std::max(peak, std::abs(x[i]));
      const bool loud = peak > 1000;
      if (loud && !wasLoud) {
        if (first < 0) first = double(at);
        last = double(at);
        ++edges;
      }
      wasLoud = loud;
    }
    ASSERT_GT(edges, 4);
    EXPECT_NEAR(kOpmRate * (edges - 1) / (last - first), hz, hz * 0.02);
  }
}

TEST(OpmEngine, NoiseReplacesChannel8sLastOperator) {
  // Rising zero crossings a second: the sine's 440, the noise's many more,
  // faster at a higher NFRQ. Only channel 8 (index 7) has the noise.
  auto crossings = [](unsigned channel, uint8_t noise) {
    OpmChip chip(channel);
    chip.w(0x0F, noise);
    chip.key(0x4A);
    const std::vector<int32_t> x = chip.run(size_t(kOpmRate));
    int n = 0;
    int32_t peak = 0;
    for (size_t i = 1; i < x.size(); ++i) n += x[i - 1] < 0 && x[i] >= 0, peak = std::max(peak, std::abs(x[i]));
    EXPECT_GT(peak, 1000);
    return n;
  };
  EXPECT_NEAR(crossings(0, 0x9F), 440, 2);
  EXPECT_NEAR(crossings(7, 0x00), 440, 2);
  const int slow = crossings(7, 0x80), fast = crossings(7, 0x9F);
  EXPECT_GT(slow, 500);
  EXPECT_GT(fast, 4 * slow);
}

TEST(OpmEngine, OneCarrierAtFullLevelAndTheDacsCut) {
  OpmChip chip;
  chip.key(0x4A);
  const std::vector<int32_t> x = chip.run(4000);
  int32_t peak = 0;
  for (int32_t s : x) peak = std::max(peak, std::abs(s));
  // 8168 is the exponent table's top; the DAC keeps 9 bits of magnitude
  // and drops the rest toward minus infinity: -8168 becomes -8176.
  EXPECT_EQ(peak, 8176);
  EXPECT_EQ(synth::ym3012(511), 511);
  EXPECT_EQ(synth::ym3012(513), 512);
  EXPECT_EQ(synth::ym3012(-513), -514);
  EXPECT_EQ(synth::ym3012(32767), 32704);
}

TEST(SynthStream, ResamplesWithoutDelayOrLoss) {
  // A 440 Hz sine keyed at chip sample 0 comes out at 44.1 kHz at the same
  // pitch and level, sounding from the first frames; the key-off written at
  // a chip sample stops it a release later.
  synth::SynthStream stream(synth::makeChipSynth(ChipType::YM2151), 44100);
  auto w = [&stream](unsigned reg, uint8_t value) { stream.write(0, static_cast<uint8_t>(reg), value); };
  w(0x20, 0xC7);
  for (unsigned s = 0; s < 4; ++s) w(0x40 + 8 * s, 1), w(0x60 + 8 * s, s == 3 ? 0 : 127), w(0x80 + 8 * s, 31), w(0xE0 + 8 * s, 0x0F);
  w(0x28, 0x4A);
  w(0x08, 0x78);
  stream.write(stream.chipSampleAt(22050), 0, 0x08, 0x00);
  std::vector<int16_t> out(2 * 44100);
  stream.render(out.data(), 44100);
  std::vector<int32_t> left(22050);
  int peak = 0;
  for (size_t i = 0; i < left.size(); ++i) left[i] = out[2 * i], peak = std::max(peak, std::abs(int(out[2 * i])));
  EXPECT_NEAR(cents(frequency(left, 44100), 440.0), 0, 1.0);
  EXPECT_NEAR(peak, 8160, 80);
  EXPECT_GT(std::abs(int(out[2 * 3])), 500);  // the sine's first rise, on time
  int tail = 0;
  for (size_t i = 2 * 33075; i < out.size(); ++i) tail = std::max(tail, std::abs(int(out[i])));
  EXPECT_LT(tail, 4);
  EXPECT_TRUE(stream.silent());
  EXPECT_FALSE(synth::hasChipSynth(ChipType::YM2612));
  EXPECT_TRUE(synth::hasChipSynth(ChipType::YM2164));
}

}  // namespace
}  // namespace tonecap::test
