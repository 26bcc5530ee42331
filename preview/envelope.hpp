#pragma once
// An operator's envelope in real time, as the OPN and OPM chips step it.
//
// The envelope generator keeps a 10-bit attenuation (0 = full output, 0x3FF =
// silence; 1 step = 0.09375 dB, tl adds 8 steps per unit) and is clocked
// every third FM sample (OPN: clock / 144 / 3, 17.8 kHz on a YM2612). Each
// phase has a 6-bit rate:
//
//   phase        rate                          moves the attenuation
//   attack       2 ar + ks     (0 holds)       a -= (a + 1) x inc / 16, down to 0
//   first decay  2 d1r + ks                    a += inc, until a >= d1l
//   second decay 2 d2r + ks                    a += inc, to 0x3FF
//   release      4 rr + 2 + ks (after key-off) a += inc, to 0x3FF
//
// ks is the key code (5 bits, from block and F-number) shifted right by
// 3 - rs. A rate r updates on the EG clocks where (clock << r / 4) has its
// low 11 bits clear, by an increment looked up from r and the next three
// bits of the clock (the chips' increment table; rates 48 and up add 2, 4 or
// 8 on every clock). Attack rates of 62 and 63 jump to full output at key-on.
// d1l is the first decay's end in 3 dB steps (15 means 93 dB).
//
// SSG-EG is not followed: an operator with it is drawn as a plain envelope.
#include <cstdint>
#include <vector>

#include "fm/family.hpp"
#include "fm/patch.hpp"

namespace tonecap {

struct EnvelopePoint {
  double ms;     // time since key-on
  double level;  // output amplitude, 1 = full level, tl included
};

struct EnvelopeTiming {
  double egClockHz = 7670454.0 / 144 / 3;  // envelope clocks per second (a YM2612)
  uint8_t keycode = 0;                     // 0-31: the note's key code, for rate scaling
  double keyOffMs = 1000;                  // key-off
  double endMs = 1500;                     // the curve's end
};

// The envelope timing of `chip` (its default clock) at MIDI key `key`.
EnvelopeTiming envelopeTiming(ChipType chip, uint8_t key, double keyOffMs = 1000, double endMs = 1500);

// The OPN key code of a block and F-number: block (3 bits), F-number bit 10,
// and a last bit from F-number bits 10-7 as the YM2608 manual gives it.
uint8_t opnKeycode(uint8_t block, uint16_t fnum);

// The amplitude of an attenuation in envelope steps (0x3FF and more: 0).
double attenuationLevel(unsigned steps);

// The envelope of `op` from key-on to timing.endMs: a point wherever the
// level moved by a visible amount, at every phase change, at key-off and at
// the end. Empty for a family whose envelope is not modelled.
std::vector<EnvelopePoint> operatorEnvelope(Family family, const FmOperator& op, const EnvelopeTiming& timing);

// The highest level the envelope reaches before timing.endMs.
double envelopePeak(const std::vector<EnvelopePoint>& curve);
// The level at `ms` (linear between points; 0 past the end).
double envelopeLevelAt(const std::vector<EnvelopePoint>& curve, double ms);

}  // namespace tonecap
