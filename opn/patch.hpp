#pragma once
// The FM patch record shared by the register shadows, the capture, the master
// selection and every preset writer. One record serves both families: the OPN
// chips (YM2612, YM2203, YM2608, YM2610) and the OPM chips (YM2151, YM2164)
// differ in one operator field each (OPN `ssg_eg`, OPM `dt2`); the field the
// family lacks stays 0.
#include <array>
#include <cstdint>

#include "opn/chip.hpp"

namespace tonecap {

// One FM operator, every field right-aligned as the chip's register holds it.
//
// OPN (port register + 4*slot + channel):
//   reg   bit  7    6    5    4    3    2    1    0
//   0x30       -    [   dt    ]    [      mul      ]
//   0x40       -    [              tl              ]
//   0x50       [ rs  ]    -    [         ar        ]
//   0x60       am   -    -     [        d1r        ]
//   0x70       -    -    -     [        d2r        ]
//   0x80       [      d1l     ]    [       rr      ]
//   0x90       -    -    -    -    [    ssg_eg     ]
//
// OPM (register + 8*slot + channel); the chip's names in brackets:
//   reg   bit  7    6    5    4    3    2    1    0
//   0x40       -    [ dt (DT1)]    [      mul      ]
//   0x60       -    [              tl              ]
//   0x80       [rs(KS)]   -    [         ar        ]
//   0xA0       am(AME) -   -    [        d1r        ]
//   0xC0       [ dt2 ]    -    [        d2r        ]
//   0xE0       [      d1l     ]    [       rr      ]
struct op_t {
  uint8_t dt = 0;        // detune code as written, 0-7
  int8_t dt_signed = 0;  // detune as a signed step, -3..3 (follows dt)
  uint8_t mul = 0;       // frequency multiple, 0-15
  uint8_t tl = 0;        // total level (attenuation), 0-127; 127 is silent
  uint8_t rs = 0;        // rate (key) scaling, 0-3
  uint8_t ar = 0;        // attack rate, 0-31
  uint8_t am = 0;        // amplitude-modulation enable, 0-1
  uint8_t d1r = 0;       // first decay rate, 0-31
  uint8_t d2r = 0;       // second decay rate, 0-31
  uint8_t d1l = 0;       // first decay level, 0-15
  uint8_t rr = 0;        // release rate, 0-15
  uint8_t ssg_eg = 0;    // SSG-EG mode, 0-15 (bit 3 enable, bits 2-0 shape); OPN only
  uint8_t dt2 = 0;       // coarse detune, 0-3; OPM only

  friend bool operator==(const op_t&, const op_t&) = default;
};

// dt 0..7 -> 0, 1, 2, 3, 0, -1, -2, -3.
constexpr int8_t detuneSigned(uint8_t dt) {
  dt &= 7;
  return static_cast<int8_t>(dt < 4 ? dt : 4 - dt);
}

// The OPM chip-wide LFO and noise registers, as they stood when a patch was
// first captured. Kept for the formats that carry them; never compared.
//
//   reg   bit  7    6    5    4    3    2    1    0
//   0x0F       ne   -    -    [        nfrq        ]
//   0x18       [               lfrq                ]
//   0x19       0    [         amd (bit 7 = 0)      ]
//   0x19       1    [         pmd (bit 7 = 1)      ]
//   0x1B       CT1  CT2  -    -    -    -    [ wf  ]
struct opm_lfo_t {
  uint8_t lfrq = 0;  // LFO frequency, 0-255
  uint8_t amd = 0;   // amplitude-modulation depth, 0-127
  uint8_t pmd = 0;   // phase-modulation depth, 0-127
  uint8_t wf = 0;    // LFO waveform, 0-3 (saw, square, triangle, noise)
  uint8_t ne = 0;    // noise enable (channel 8, operator C2), 0-1
  uint8_t nfrq = 0;  // noise frequency, 0-31

  friend bool operator==(const opm_lfo_t&, const opm_lfo_t&) = default;
};

// One FM patch. The operators stand in register slot order: op[s] is the
// operator whose registers sit at slot offset s (4*s on OPN, 8*s on OPM), so
// op[0..3] are operators 1, 3, 2, 4 of the chip (OPM: M1, M2, C1, C2).
//
// OPN:
//   reg   bit  7    6    5    4    3    2    1    0
//   0xB0       -    -    [     fb     ]  [    alg     ]
//   0xB4       L    R    [ ams ]    -    [    fms     ]
// OPM (CON is `alg`, PMS is `fms`):
//   0x20       R    L    [     fb     ]  [ alg (CON) ]
//   0x38       -    [ fms (PMS)  ]  -    -    [ ams ]
struct ins_t {
  int32_t group = 0;     // master-preset group, -1 when not a master
  uint32_t file_id = 0;  // index of the source file in the run's file list
  std::array<op_t, 4> op{};
  uint8_t alg = 0;  // algorithm, 0-7
  uint8_t fb = 0;   // operator-1 feedback, 0-7
  uint8_t fms = 0;  // frequency-modulation sensitivity, 0-7
  uint8_t ams = 0;  // amplitude-modulation sensitivity, 0-3
  Family family = Family::OPN;
  ChipId chip{};    // the chip the patch was first met on
  opm_lfo_t lfo{};  // OPM only

  // Every field, bookkeeping included.
  friend bool operator==(const ins_t&, const ins_t&) = default;
};

// The register bytes a channel's patch is decoded from, in a fixed order,
// the rest 0. Two key-ons of a channel that find the same bytes play the
// same patch: a capture can tell so without decoding it.
using PatchRegisters = std::array<uint8_t, 32>;

// The patch alone: family, operators, alg, fb, fms, ams; not group, file_id,
// chip or the OPM LFO registers.
inline bool samePatch(const ins_t& a, const ins_t& b) {
  return a.family == b.family && a.op == b.op && a.alg == b.alg && a.fb == b.fb && a.fms == b.fms &&
         a.ams == b.ams;
}

// Carrier operators of each algorithm, bit s set when op[s] feeds the output.
constexpr uint8_t carrierMask(uint8_t alg) {
  constexpr uint8_t masks[8] = {0x8, 0x8, 0x8, 0x8, 0xC, 0xE, 0xE, 0xF};
  return masks[alg & 7];
}

}  // namespace tonecap
