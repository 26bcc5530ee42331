#pragma once
// The envelope generator every Yamaha FM operator has: a 10-bit
// attenuation (0 full level, 0x3FF silence; a step is 0.09375 dB) moved by
// four phases, each with a 6-bit rate.
//
//   phase    rate (OPN/OPM)             moves the attenuation
//   attack   2 ar + ks                  a -= (a + 1) x inc / 16 (in steps of at least 1), to 0
//   decay    2 d1r + ks                 a += inc, until a >= the sustain level
//   sustain  2 d2r + ks                 a += inc, to 0x3FF
//   release  4 rr + 2 + ks (key off)    a += inc, to 0x3FF
//
// ks is the key code shifted by the key scaling; a rate of 0 stays 0 and
// every other is held to 63. The generator is clocked by a counter (every
// third sample on OPN and OPM, every sample on OPL and OPLL): a rate r
// updates when the counter shifted left by r / 4 has its low 11 bits clear,
// by the increment of the next three bits (tables.hpp). Attack rates of 62
// and 63 reach full level at the key-on itself; set later, they stall.
#include <algorithm>
#include <array>
#include <cstdint>

#include "synth/tables.hpp"

namespace tonecap::synth {

enum class EgState : uint8_t { Attack, Decay, Sustain, Release };

// Below this attenuation an operator sounds; above it, it renders 0 and a
// released operator is done.
inline constexpr uint16_t kEgQuiet = 0x380;

// A rate of `raw` (already doubled or quadrupled by the phase) raised by
// the key scaling `ks`.
constexpr uint8_t scaledRate(unsigned raw, unsigned ks) { return raw == 0 ? 0 : static_cast<uint8_t>(std::min(raw + ks, 63u)); }

struct EnvelopeRates {
  std::array<uint8_t, 4> rate{};  // by EgState
  uint16_t sustain = 0;           // the decay's end, a 10-bit attenuation
};

struct Envelope {
  uint16_t attenuation = 0x3FF;
  EgState state = EgState::Release;

  void keyOn(const EnvelopeRates& r) {
    state = EgState::Attack;
    if (r.rate[0] >= 62) attenuation = 0;
  }
  void keyOff() { state = EgState::Release; }
  bool done() const { return state == EgState::Release && attenuation >= kEgQuiet; }

  // One update at envelope counter `counter`.
  void clock(uint32_t counter, const EnvelopeRates& r) {
    if (state == EgState::Attack && attenuation == 0) state = EgState::Decay;
    // At once: a sustain level of 0 goes straight on to the second decay.
    if (state == EgState::Decay && attenuation >= r.sustain) state = EgState::Sustain;
    const unsigned rate = r.rate[static_cast<unsigned>(state)];
    const unsigned shift = rate >> 2;
    const uint32_t shifted = counter << shift;
    if (shifted & 0x7FF) return;
    const uint32_t inc = egIncrement(rate, shifted >> (shift <= 11 ? 11 : shift));
    if (state == EgState::Attack) {
      // -(a + 1) x inc / 16, rounded toward minus infinity
      if (rate < 62) attenuation = static_cast<uint16_t>(attenuation + ((-(int32_t{attenuation} + 1) * int32_t(inc)) >> 4));
    } else {
      attenuation = static_cast<uint16_t>(std::min<uint32_t>(attenuation + inc, 0x3FF));
    }
  }
};

}  // namespace tonecap::synth
