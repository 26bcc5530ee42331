#pragma once
// The engine shared by the four-operator families, templated over a
// family's register traits R, clocked one sample at a time at the chip's
// own rate.
//
// An operator is a phase generator (a 10.10 phase stepped every sample; its
// top 10 bits index the sine), an envelope generator (synth/envelope.hpp)
// and a cache of what its registers mean (the step, levels and rates),
// redone only after a write. A channel is four operators O1-O4 joined by
// its algorithm, O1 fed back on itself:
//
//   alg  connection                         output
//   0    O1 > O2 > O3 > O4                  O4
//   1    (O1 + O2) > O3 > O4                O4
//   2    (O1 + (O2 > O3)) > O4              O4
//   3    ((O1 > O2) + O3) > O4              O4
//   4    (O1 > O2) + (O3 > O4)              O2 + O4
//   5    O1 > each of O2, O3, O4            O2 + O3 + O4
//   6    (O1 > O2) + O3 + O4                O2 + O3 + O4
//   7    O1 + O2 + O3 + O4                  all
//
// An operator's output is 14-bit signed: the sine's log attenuation plus
// the envelope's (with tl and the LFO's AM), through the exponent table. A
// modulator adds half its output to the phase it modulates; O1's feedback
// adds the sum of its last two outputs shifted right by 10 - fb.
//
// R provides (see synth/opm.hpp for one):
//   kChannels, kEgDivider (samples per envelope update)
//   bool write(reg, value, channel&, keyMask&)  true for a key register
//   void cache(ch, op, OperatorCache&)          op 0-3 in O1-O4 order
//   uint32_t phaseStep(ch, op, cache, pm)       the step under PM
//   void clockLfo()  int32_t pm()  uint32_t amOffset(ch)
//   unsigned algorithm(ch), feedback(ch), outputs(ch) (bit 0 left, bit 1 right)
//   bool noise(ch)  bool noiseSign()            O4 of a noise channel
#include <array>
#include <cstdint>

#include "synth/envelope.hpp"
#include "synth/tables.hpp"

namespace tonecap::synth {

struct OperatorCache {
  static constexpr uint32_t kDynamicStep = ~uint32_t{0};  // recomputed every sample (PM)
  uint32_t phaseStep = 0;
  uint32_t totalLevel = 0;  // 10-bit attenuation: tl << 3 (and key scaling of level)
  EnvelopeRates eg;
  bool am = false;          // the LFO's AM reaches it
  // What a dynamic step is computed from.
  uint32_t blockFreq = 0;
  int32_t detune = 0;
  uint32_t multiple = 2;    // x.1: 1 is a half
};

template <class R>
class FmCore {
public:
  static constexpr unsigned kChannels = R::kChannels;

  R& family() { return r_; }
  const R& family() const { return r_; }

  // One register write; a key-on or -off and changed fields take effect at
  // the next sample.
  void write(unsigned reg, uint8_t value) {
    unsigned channel = 0, keys = 0;
    if (r_.write(reg, value, channel, keys) && channel < kChannels)
      for (unsigned op = 0; op < 4; ++op) ch_[channel].op[op].keyWanted = keys >> op & 1;
    dirty_ = true;
  }

  // One sample: every channel's output added to `left` and `right`.
  void sample(int32_t& left, int32_t& right) {
    if (dirty_) prepare();
    const bool egTick = ++egDivider_ == R::kEgDivider;
    if (egTick) egDivider_ = 0, ++egCounter_;
    r_.clockLfo();
    const int32_t pm = r_.pm();
    for (unsigned c = 0; c < kChannels; ++c) {
      Channel& ch = ch_[c];
      if (!ch.active) continue;
      ch.fb[0] = ch.fb[1];
      ch.fb[1] = ch.fbIn;
      bool sounding = true;
      if (egTick) {
        sounding = false;
        for (Operator& op : ch.op) {
          op.env.clock(egCounter_, op.cache.eg);
          sounding |= !op.env.done();
        }
      }
      for (unsigned o = 0; o < 4; ++o) {
        Operator& op = ch.op[o];
        const uint32_t step = op.cache.phaseStep;
        op.phase += step == OperatorCache::kDynamicStep ? r_.phaseStep(c, o, op.cache, pm) : step;
      }
      const int32_t out = output(c, ch);
      const unsigned lr = r_.outputs(c);
      if (lr & 1) left += out;
      if (lr & 2) right += out;
      // Dropped once every operator has died away in its release.
      if (!sounding) ch.active = false, ch.fb = {0, 0}, ch.fbIn = 0;
    }
  }

  const Envelope& envelope(unsigned c, unsigned op) const { return ch_[c].op[op].env; }
  // Every channel released and quiet.
  bool silent() const {
    for (const Channel& ch : ch_)
      if (ch.active) return false;
    return !dirty_;
  }

private:
  struct Operator {
    uint32_t phase = 0;
    Envelope env;
    OperatorCache cache;
    bool key = false, keyWanted = false;
  };
  struct Channel {
    std::array<Operator, 4> op{};
    std::array<int16_t, 2> fb{};
    int16_t fbIn = 0;
    bool active = false;
  };
  // Which earlier outputs modulate O2, O3 and O4 (bit 0 O1, 1 O2, 2 O3),
  // and which operators reach the output (bit n On+1).
  struct Algorithm {
    uint8_t in2, in3, in4, out;
  };
  static constexpr Algorithm kAlgorithms[8] = {
      {1, 2, 4, 8}, {0, 3, 4, 8}, {0, 2, 5, 8}, {1, 0, 6, 8},
      {1, 0, 4, 10}, {1, 1, 1, 14}, {1, 0, 0, 14}, {0, 0, 0, 15},
  };

  // The cache of every operator redone and the key states taken up.
  void prepare() {
    dirty_ = false;
    for (unsigned c = 0; c < kChannels; ++c) {
      Channel& ch = ch_[c];
      for (unsigned o = 0; o < 4; ++o) {
        Operator& op = ch.op[o];
        r_.cache(c, o, op.cache);
        if (op.keyWanted != op.key) {
          op.key = op.keyWanted;
          if (op.key) {
            if (op.env.state != EgState::Attack) op.phase = 0, op.env.keyOn(op.cache.eg);
          } else {
            op.env.keyOff();
          }
        }
        ch.active |= op.key || !op.env.done();
      }
    }
  }

  int32_t volume(const Operator& op, uint32_t phase, uint32_t am) const {
    if (op.env.attenuation > kEgQuiet) return 0;
    const uint32_t env = std::min<uint32_t>(op.env.attenuation + (op.cache.am ? am : 0) + op.cache.totalLevel, 0x3FF);
    const uint16_t sine = tables_.sine[phase & 0x3FF];
    const auto level = static_cast<int32_t>(attenuationToLevel(tables_, (sine & 0x7FFFu) + (env << 2)));
    return sine & 0x8000 ? -level : level;
  }

  int32_t output(unsigned c, Channel& ch) const {
    const uint32_t am = r_.amOffset(c);
    const unsigned fb = r_.feedback(c);
    const int32_t self = fb ? (ch.fb[0] + ch.fb[1]) >> (10 - fb) : 0;
    std::array<int32_t, 3> o{};
    o[0] = ch.fbIn = static_cast<int16_t>(volume(ch.op[0], (ch.op[0].phase >> 10) + static_cast<uint32_t>(self), am));
    const Algorithm& a = kAlgorithms[r_.algorithm(c) & 7];
    auto mod = [&o](uint8_t in) {
      return static_cast<uint32_t>(((in & 1 ? o[0] : 0) + (in & 2 ? o[1] : 0) + (in & 4 ? o[2] : 0)) >> 1);
    };
    o[1] = volume(ch.op[1], (ch.op[1].phase >> 10) + mod(a.in2), am);
    o[2] = volume(ch.op[2], (ch.op[2].phase >> 10) + mod(a.in3), am);
    int32_t sum;
    if (r_.noise(c)) {
      // The noise replaces O4's sine: its envelope's level, unlogged, at
      // the noise's sign.
      const uint32_t env = std::min<uint32_t>(ch.op[3].env.attenuation + (ch.op[3].cache.am ? am : 0) +
                                                  ch.op[3].cache.totalLevel, 0x3FF);
      sum = static_cast<int32_t>((env ^ 0x3FF) << 1);
      if (r_.noiseSign()) sum = -sum;
    } else {
      sum = volume(ch.op[3], (ch.op[3].phase >> 10) + mod(a.in4), am);
    }
    for (unsigned n = 0; n < 3; ++n)
      if (a.out >> n & 1) sum += o[n];
    return sum;
  }

  R r_;
  const Tables& tables_ = tables();
  std::array<Channel, kChannels> ch_{};
  uint32_t egCounter_ = 0;
  unsigned egDivider_ = 0;
  bool dirty_ = true;
};

}  // namespace tonecap::synth
