#pragma once
// The nearest OPL2 (YM3812) two-operator patch of an OPLL patch: for the
// OPL formats, and for hearing an OPLL patch on an OPL emulator.
//
// The OPLL is a cut-down OPL2: the same two operators, envelope fields,
// multiples, feedback and f-number rate (clock / 72), so most fields carry
// over unchanged. What differs:
//
//   OPLL                              OPL2
//   dm, dc: the modulator's and the   ws 1 (half sine) of that operator; the
//   carrier's half-wave bit           chip's waveform-select bit (0x01 bit 5)
//                                     must be on
//   ksl 0 none, 1 1.5, 2 3, 3 6 dB    ksl bits swapped: 0 none, 1 3, 2 1.5,
//   per octave                        3 6 dB per octave
//   the carrier's level: the channel  the carrier's tl = volume x 4 (3 dB =
//   volume, 3 dB steps                four 0.75 dB steps)
//   am 4.8 dB, vib 14 cents, fixed    the chip-wide depths of 0xBD (DAM and
//                                     DVB on give the same): not a patch field
//
// What no OPL2 patch holds: the OPLL's own envelope timing (its attack
// curve and rate steps differ a little), the release a decaying (egt 0)
// tone takes at key-off (rate 7, or 5 with the channel's sus bit), the
// sus bit itself, which belongs to the channel's key register, and, for a
// ROM voice, which voice it was (its fields from the ROM are kept).
//
//   OPL2 reg   bit  7    6    5    4    3    2    1    0
//   0x20            am   vib  egt  ksr  [      mul      ]
//   0x40            [ ksl ]   [           tl            ]
//   0x60            [      ar       ]   [    dr (d1r)   ]
//   0x80            [    sl (d1l)   ]   [      rr       ]
//   0xC0            -    -    -    -    [    fb    ]  cnt
//   0xE0            -    -    -    -    -    -    [ ws  ]
#include <array>
#include <cstdint>

#include "fm/patch.hpp"

namespace tonecap {

struct Opl2Patch {
  std::array<FmOperator, 2> op{};  // modulator, carrier: OPL fields, ksl as the OPL register holds it
  uint8_t fb = 0;
  uint8_t cnt = 0;  // 0: the modulator feeds the carrier (FM)

  // 0x20, 0x40, 0x60, 0x80 and 0xE0 of an operator.
  static std::array<uint8_t, 5> registers(const FmOperator& o);
  uint8_t regC0() const { return static_cast<uint8_t>(fb << 1 | cnt); }
  // As an OPL-family patch of two operators (alg = cnt), the form the OPL
  // writers take.
  FmPatch oplPatch() const;
  friend bool operator==(const Opl2Patch&, const Opl2Patch&) = default;
};

// The OPL register's ksl of an OPLL ksl: the two bits swapped.
constexpr uint8_t opl2Ksl(uint8_t opllKsl) { return static_cast<uint8_t>((opllKsl & 1) << 1 | (opllKsl >> 1 & 1)); }

// One OPLL operator as an OPL2 operator: `halfSine` its dm or dc bit, `tl`
// its level.
FmOperator opl2Operator(const FmOperator& o, bool halfSine, uint8_t tl);

// A two-operator OPLL patch (the user patch, a ROM voice or the bass drum)
// as the nearest OPL2 patch, its carrier as loud as channel volume `volume`
// (0-15, 0 loudest).
Opl2Patch opl2FromOpll(const FmPatch& patch, uint8_t volume);

}  // namespace tonecap
