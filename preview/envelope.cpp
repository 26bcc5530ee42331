#include "preview/envelope.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "preview/note.hpp"
#include "synth/tables.hpp"

namespace tonecap {
namespace {

enum class Phase { Attack, Decay, Sustain, Release };

unsigned effectiveRate(unsigned raw, unsigned ks) { return raw == 0 ? 0 : std::min(raw + ks, 63u); }

// The attenuation change of `rate` on EG clock `clock`; 0 when the rate
// does not update on this clock.
unsigned increment(unsigned rate, uint32_t clock) {
  const unsigned shift = rate >> 2;
  const uint64_t counter = uint64_t{clock} << shift;
  if (counter & 0x7FF) return 0;
  const unsigned index = static_cast<unsigned>(counter >> (shift <= 11 ? 11 : shift)) & 7;
  return synth::egIncrement(rate, index);
}

}  // namespace

uint8_t opnKeycode(uint8_t block, uint16_t fnum) {
  const unsigned top = (block & 7u) << 1 | (fnum >> 10 & 1u);
  const unsigned low = 0xFE80u >> (fnum >> 7 & 15u) & 1u;
  return static_cast<uint8_t>(top << 1 | low);
}

EnvelopeTiming envelopeTiming(ChipType chip, uint8_t key, double keyOffMs, double endMs) {
  const ChipTraits& t = traits(chip);
  EnvelopeTiming timing;
  // OPN and OPM step their envelopes every third sample, OPL and OPLL every one.
  const bool everySample = t.family == Family::OPL || t.family == Family::OPLL;
  timing.egClockHz = static_cast<double>(t.clock) / t.divider / (everySample ? 1.0 : 3.0);
  timing.keyOffMs = keyOffMs;
  timing.endMs = endMs;
  switch (t.family) {
    case Family::OPM: {
      // KC: octave (3 bits) and a note code where C# is 0 and C 14; the key
      // code is the octave and the note code's top two bits.
      const int fromCSharp4 = static_cast<int>(key) - 61;
      const int octave = std::clamp(4 + (fromCSharp4 >= 0 ? fromCSharp4 / 12 : (fromCSharp4 - 11) / 12), 0, 7);
      const int index = ((fromCSharp4 % 12) + 12) % 12;
      const int code = index + index / 3;
      timing.keycode = static_cast<uint8_t>(octave << 2 | code >> 2);
      break;
    }
    case Family::OPN: {
      const FmPitch pitch = fmPitch(key);
      timing.keycode = opnKeycode(pitch.block, pitch.fnum);
      break;
    }
    case Family::OPL: {
      //   key code  block (3 bits), F-number bit 9
      const FmPitch pitch = oplPitch(key);
      timing.keycode = static_cast<uint8_t>(pitch.block << 1 | (pitch.fnum >> 9 & 1));
      timing.keyScale = oplKeyScale(pitch.block, pitch.fnum);
      break;
    }
    case Family::OPLL: {
      //   key code  block (3 bits), F-number bit 8 (of 9)
      const FmPitch pitch = opllPitch(key);
      timing.keycode = static_cast<uint8_t>(pitch.block << 1 | (pitch.fnum >> 8 & 1));
      timing.keyScale = oplKeyScale(pitch.block, static_cast<uint16_t>(pitch.fnum << 1));
      break;
    }
  }
  return timing;
}

uint8_t oplKeyScale(uint8_t block, uint16_t fnum) {
  // 0.375 dB units by the F-number's top four bits, at block 7.
  constexpr uint8_t kTop[16] = {0, 24, 32, 37, 40, 43, 45, 47, 48, 50, 51, 52, 53, 54, 55, 56};
  const int atten = kTop[fnum >> 6 & 15] - 8 * (7 - (block & 7));
  return static_cast<uint8_t>(std::max(0, atten));
}

double attenuationLevel(unsigned steps) {
  if (steps >= 0x3FF) return 0.0;
  return std::pow(10.0, -0.09375 * steps / 20.0);
}

namespace {

// What the stepping needs of an operator: the four phases' rates, where the
// first decay ends and the level the envelope is offset by.
struct EnvelopeSetting {
  std::array<unsigned, 4> rates{};  // attack, first decay, sustain (second decay), release
  unsigned sustain = 0;             // attenuation where the first decay ends
  unsigned level = 0;               // tl (and ksl) in attenuation steps
};

// d1l (sl) 0-14 in 3 dB steps (32 attenuation steps); 15 stands for 31.
unsigned sustainSteps(uint8_t d1l) {
  const unsigned sl = d1l & 15u;
  return (sl | ((sl + 1) & 0x10)) << 5;
}

EnvelopeSetting fourOperatorSetting(const FmOperator& op, const EnvelopeTiming& timing) {
  const unsigned ks = (timing.keycode & 31u) >> (3 - (op.rs & 3));
  EnvelopeSetting s;
  s.rates = {effectiveRate(2u * (op.ar & 31), ks), effectiveRate(2u * (op.d1r & 31), ks),
             effectiveRate(2u * (op.d2r & 31), ks), effectiveRate(4u * (op.rr & 15) + 2, ks)};
  s.sustain = sustainSteps(op.d1l);
  s.level = (op.tl & 127u) << 3;
  return s;
}

EnvelopeSetting oplSetting(Family family, const FmOperator& op, const EnvelopeTiming& timing) {
  const unsigned ks = (timing.keycode & 15u) >> (op.ksr ? 0 : 2);
  const unsigned rr = 4u * (op.rr & 15);
  // The OPLL releases a decaying tone at its fixed rate 7.
  const unsigned release = family == Family::OPLL && !op.egt ? 4u * 7 : rr;
  EnvelopeSetting s;
  s.rates = {effectiveRate(4u * (op.ar & 15), ks), effectiveRate(4u * (op.d1r & 15), ks),
             op.egt ? 0u : effectiveRate(rr, ks), effectiveRate(release, ks)};
  s.sustain = sustainSteps(op.d1l);
  // ksl, in 10-bit steps from the 0.375 dB units: x4 is 3 dB an octave.
  constexpr unsigned kOplShift[4] = {0, 2, 1, 3}, kOpllShift[4] = {0, 1, 2, 3};
  const unsigned ksl = op.ksl & 3u;
  const unsigned keyScale = ksl == 0 ? 0u
                                     : unsigned{timing.keyScale}
                                           << (family == Family::OPLL ? kOpllShift[ksl] : kOplShift[ksl]);
  s.level = ((op.tl & 63u) << 3) + keyScale;
  return s;
}

}  // namespace

std::vector<EnvelopePoint> operatorEnvelope(Family family, const FmOperator& op, const EnvelopeTiming& timing) {
  std::vector<EnvelopePoint> points;
  if (timing.egClockHz <= 0 || timing.endMs <= 0) return points;

  const EnvelopeSetting setting = family == Family::OPN || family == Family::OPM ? fourOperatorSetting(op, timing)
                                                                                  : oplSetting(family, op, timing);
  const auto& rates = setting.rates;
  const unsigned sustain = setting.sustain;
  const unsigned tl = setting.level;
  const double msPerClock = 1000.0 / timing.egClockHz;
  const auto keyOffClock = static_cast<uint32_t>(std::max(0.0, timing.keyOffMs) / msPerClock);
  const auto endClock = static_cast<uint32_t>(timing.endMs / msPerClock);

  Phase phase = Phase::Attack;
  unsigned att = 0x3FF;
  if (rates[0] >= 62) att = 0;
  auto level = [&] { return attenuationLevel(std::min(att + tl, 0x3FFu)); };
  double lastLevel = level();
  points.push_back({0.0, lastLevel});
  Phase lastPhase = phase;
  unsigned levelAtt = att;
  double now = lastLevel;

  for (uint32_t clock = 1; clock <= endClock; ++clock) {
    if (clock == keyOffClock) {
      points.push_back({clock * msPerClock, lastLevel = level()});  // held up to the key-off
      phase = Phase::Release;
    }
    if (phase == Phase::Attack && att == 0) phase = Phase::Decay;
    if (phase == Phase::Decay && att >= sustain) phase = Phase::Sustain;
    const unsigned rate = rates[static_cast<int>(phase)];
    if (const unsigned inc = increment(rate, clock)) {
      if (phase == Phase::Attack) {
        if (rate < 62) {
          // a += (~a * inc) >> 4 with ~a = -a - 1: an arithmetic shift.
          const int32_t step = (-static_cast<int32_t>(att) - 1) * static_cast<int32_t>(inc);
          att = static_cast<unsigned>(static_cast<int32_t>(att) + (step >> 4));
        }
      } else {
        att = std::min(att + inc, 0x3FFu);
      }
    }
    if (att != levelAtt) now = level(), levelAtt = att;  // pow() only when the attenuation moved
    const bool moved = std::abs(now - lastLevel) >= 0.004 || (now == 0) != (lastLevel == 0);
    if (moved || phase != lastPhase || clock == endClock) {
      points.push_back({clock * msPerClock, now});
      lastLevel = now;
      lastPhase = phase;
    }
  }
  return points;
}

double envelopePeak(const std::vector<EnvelopePoint>& curve) {
  double peak = 0;
  for (const EnvelopePoint& p : curve) peak = std::max(peak, p.level);
  return peak;
}

double envelopeLevelAt(const std::vector<EnvelopePoint>& curve, double ms) {
  if (curve.empty() || ms > curve.back().ms) return 0.0;
  if (ms <= curve.front().ms) return curve.front().level;
  const auto after = std::lower_bound(curve.begin(), curve.end(), ms,
                                      [](const EnvelopePoint& p, double t) { return p.ms < t; });
  const EnvelopePoint& b = *after;
  const EnvelopePoint& a = *(after - 1);
  if (b.ms <= a.ms) return b.level;
  return a.level + (b.level - a.level) * (ms - a.ms) / (b.ms - a.ms);
}

}  // namespace tonecap
