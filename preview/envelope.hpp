#pragma once
// An operator's envelope in real time, as each family's chips step it.
//
// The envelope generator keeps a 10-bit attenuation (0 = full output, 0x3FF =
// silence; 1 step = 0.09375 dB) and moves it at a 6-bit rate per phase.
//
// OPN and OPM: clocked every third FM sample (OPN: clock / 144 / 3, 17.8 kHz
// on a YM2612); tl adds 8 steps per unit (0.75 dB).
//
//   phase        rate                          moves the attenuation
//   attack       2 ar + ks     (0 holds)       a -= (a + 1) x inc / 16, down to 0
//   first decay  2 d1r + ks                    a += inc, until a >= d1l
//   second decay 2 d2r + ks                    a += inc, to 0x3FF
//   release      4 rr + 2 + ks (after key-off) a += inc, to 0x3FF
//
// ks is the key code (5 bits, from block and F-number) shifted right by
// 3 - rs.
//
// OPL and OPLL: clocked every FM sample (clock / 72, 49.7 kHz), the rates
// 4 bits wide; tl adds 8 steps per unit, ksl a level falling with the pitch.
//
//   phase        rate                          OPLL
//   attack       4 ar + ks     (0 holds)       as the OPL
//   decay        4 dr + ks                     as the OPL
//   sustain      egt 1: holds at sl            as the OPL
//                egt 0: 4 rr + ks              as the OPL
//   release      4 rr + ks                     egt 0: 4 x 7 + ks (the chip's fixed release)
//
// ks is the key code (block and the F-number's top bit, 4 bits) with ksr 1,
// its top two bits with ksr 0. ksl attenuates by the F-number's top four
// bits and the block, 3 dB an octave at base: OPL ksl 1 3 dB, 2 1.5 dB,
// 3 6 dB; OPLL ksl 1 1.5 dB, 2 3 dB, 3 6 dB.
//
// Every family: a rate r updates on the EG clocks where (clock << r / 4) has
// its low 11 bits clear, by an increment looked up from r and the next three
// bits of the clock (the chips' increment table; rates 48 and up add 2, 4 or
// 8 on every clock). Attack rates of 62 and 63 jump to full output at key-on.
// d1l (sl) is the first decay's end in 3 dB steps (15 means 93 dB).
//
// Not followed: SSG-EG (drawn as a plain envelope), the OPLL's damping of a
// note still sounding at key-on and its channel sus bit, the OPL's note
// select (the key code takes F-number bit 9).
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
  uint8_t keycode = 0;                     // the note's key code, for rate scaling: 0-31 OPN/OPM, 0-15 OPL/OPLL
  uint8_t keyScale = 0;                    // OPL/OPLL: the ksl attenuation at 3 dB an octave, in 0.375 dB units
  double keyOffMs = 1000;                  // key-off
  double endMs = 1500;                     // the curve's end
};

// The envelope timing of `chip` (its default clock) at MIDI key `key`, the
// note pitched as the family's preview notes pitch it (preview/note.hpp).
EnvelopeTiming envelopeTiming(ChipType chip, uint8_t key, double keyOffMs = 1000, double endMs = 1500);

// The OPN key code of a block and F-number: block (3 bits), F-number bit 10,
// and a last bit from F-number bits 10-7 as the YM2608 manual gives it.
uint8_t opnKeycode(uint8_t block, uint16_t fnum);

// The OPL and OPLL key-scale level's attenuation at 3 dB an octave, in
// 0.375 dB units: by the F-number's top four bits, less 3 dB for every block
// below 7, never below 0. `fnum` is the 10-bit OPL F-number (the OPLL's
// 9-bit one doubled).
uint8_t oplKeyScale(uint8_t block, uint16_t fnum);

// The amplitude of an attenuation in envelope steps (0x3FF and more: 0).
double attenuationLevel(unsigned steps);

// The envelope of `op` of a `family` patch from key-on to timing.endMs: a
// point wherever the level moved by a visible amount, at every phase change,
// at key-off and at the end. `timing` must be of a chip of that family.
std::vector<EnvelopePoint> operatorEnvelope(Family family, const FmOperator& op, const EnvelopeTiming& timing);

// The highest level the envelope reaches before timing.endMs.
double envelopePeak(const std::vector<EnvelopePoint>& curve);
// The level at `ms` (linear between points; 0 past the end).
double envelopeLevelAt(const std::vector<EnvelopePoint>& curve, double ms);

}  // namespace tonecap
