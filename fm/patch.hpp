#pragma once
// The FM patch: one record for every family, and the record of a patch as a
// run captured it.
//
// `FmPatch` holds the timbre alone: the family, the operator count, the
// operators and the channel fields. It is a plain block of bytes with no
// padding, so two patches are equal exactly when their bytes are, and the
// patch is its own key (hashed over its bytes). Fields a family lacks stay 0.
//
// Operators stand in the chip's slot order:
//   OPN   op[s] is the operator at slot offset 4*s: chip operators 1, 3, 2, 4
//   OPM   op[s] at slot offset 8*s: M1, M2, C1, C2
//   OPL   modulator, carrier; four operators: the first channel's pair, then
//         the second's; a single-operator drum has its one operator in op[0]
//   OPLL  modulator, carrier
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "fm/chip.hpp"
#include "fm/family.hpp"
#include "util/bytes_hash.hpp"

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
//   0x40       -    [ dt (DT1)]    [      mul      ]
//   0x60       -    [              tl              ]
//   0x80       [rs(KS)]   -    [         ar        ]
//   0xA0       am(AME) -   -    [        d1r        ]
//   0xC0       [ dt2 ]    -    [        d2r        ]
//   0xE0       [      d1l     ]    [       rr      ]
//
// OPL (register + operator slot; OPL3 port 1 at +0x100), `d1r` holding DR,
// `d1l` SL:
//   0x20       am   vib  egt  ksr  [      mul      ]
//   0x40       [ ksl ]   [           tl            ]
//   0x60       [      ar       ]   [    dr (d1r)   ]
//   0x80       [    sl (d1l)   ]   [      rr       ]
//   0xE0       -    -    -    -    -    [   ws     ]
//
// OPLL keeps the OPL fields (its user patch in registers 0x00-0x07); the
// half-wave bits are the channel's `dc` and `dm`.
struct FmOperator {
  uint8_t dt = 0;      // OPN/OPM detune code as written, 0-7 (signed step: detuneSigned)
  uint8_t mul = 0;     // frequency multiple, 0-15
  uint8_t tl = 0;      // total level (attenuation): 0-127 OPN/OPM, 0-63 OPL/OPLL
  uint8_t rs = 0;      // OPN/OPM rate (key) scaling, 0-3
  uint8_t ar = 0;      // attack rate: 0-31 OPN/OPM, 0-15 OPL/OPLL
  uint8_t am = 0;      // amplitude-modulation enable, 0-1
  uint8_t d1r = 0;     // first decay rate: 0-31 OPN/OPM, 0-15 OPL/OPLL (DR)
  uint8_t d2r = 0;     // OPN/OPM second decay rate, 0-31
  uint8_t d1l = 0;     // first decay (sustain) level, 0-15
  uint8_t rr = 0;      // release rate, 0-15
  uint8_t ssg_eg = 0;  // OPN SSG-EG mode, 0-15 (bit 3 enable, bits 2-0 shape)
  uint8_t dt2 = 0;     // OPM coarse detune, 0-3
  uint8_t ksl = 0;     // OPL/OPLL key-scale level, the register's two bits as written
  uint8_t egt = 0;     // OPL/OPLL envelope type: 1 sustains, 0 decays on
  uint8_t vib = 0;     // OPL/OPLL vibrato enable, 0-1
  uint8_t ksr = 0;     // OPL/OPLL key-scale rate, 0-1
  uint8_t ws = 0;      // OPL waveform as the chip plays it, 0-7

  friend bool operator==(const FmOperator&, const FmOperator&) = default;
};

// dt 0..7 -> 0, 1, 2, 3, 0, -1, -2, -3.
constexpr int detuneSigned(uint8_t dt) {
  dt &= 7;
  return dt < 4 ? dt : 4 - dt;
}

// The drum an OPL or OPLL rhythm-mode key-on plays; None for a melodic voice.
enum class Rhythm : uint8_t { None, BD, SD, TOM, CYM, HH };
// "", "bd", "sd", "tom", "cym", "hh": the report's names.
constexpr std::string_view rhythmName(Rhythm r) {
  constexpr std::string_view names[] = {"", "bd", "sd", "tom", "cym", "hh"};
  return names[static_cast<unsigned>(r) % 6];
}

// One FM patch.
//
// OPN:
//   reg   bit  7    6    5    4    3    2    1    0
//   0xB0       -    -    [     fb     ]  [    alg     ]
//   0xB4       L    R    [ ams ]    -    [    fms     ]
// OPM (CON is `alg`, PMS is `fms`):
//   0x20       R    L    [     fb     ]  [ alg (CON) ]
//   0x38       -    [ fms (PMS)  ]  -    -    [ ams ]
// OPL (`alg` is the connection: cnt for two operators; for four, the first
// channel's cnt times 2 plus the second's):
//   0xC0       D    C    B    A    [     fb     ]  cnt
// OPLL:
//   0x03       [ksl c]   -    dc   dm   [    fb     ]
struct FmPatch {
  Family family = Family::OPN;
  uint8_t ops = 4;      // operators in use: 4, 2, or 1 (a single-operator drum)
  uint8_t alg = 0;      // algorithm (OPN/OPM 0-7) or connection (OPL 0-3)
  uint8_t fb = 0;       // feedback of the first operator, 0-7
  uint8_t fms = 0;      // OPN/OPM frequency-modulation (pitch) sensitivity, 0-7
  uint8_t ams = 0;      // OPN/OPM amplitude-modulation sensitivity, 0-3
  uint8_t preset = 0;   // OPLL instrument: 0 the user patch, 1-15 a ROM voice
  Rhythm rhythm = Rhythm::None;
  uint8_t dc = 0;       // OPLL carrier half-wave, 0-1
  uint8_t dm = 0;       // OPLL modulator half-wave, 0-1
  std::array<FmOperator, 4> op{};

  // Byte for byte, inline: compared at every key-on that meets new registers.
  friend bool operator==(const FmPatch& a, const FmPatch& b) { return sameBytes<sizeof(FmPatch)>(&a, &b); }
};

static_assert(std::has_unique_object_representations_v<FmPatch>,
              "a patch is compared and hashed over its bytes: no padding, no field with spare bits");

// The hash of a patch's bytes.
struct FmPatchHash {
  size_t operator()(const FmPatch& p) const noexcept { return static_cast<size_t>(hashBytes<sizeof(FmPatch)>(&p)); }
};

// The OPM chip-wide LFO and noise registers, as they stood when a patch was
// first captured. Kept for the formats that carry them; not the patch.
//
//   reg   bit  7    6    5    4    3    2    1    0
//   0x0F       ne   -    -    [        nfrq        ]
//   0x18       [               lfrq                ]
//   0x19       0    [         amd (bit 7 = 0)      ]
//   0x19       1    [         pmd (bit 7 = 1)      ]
//   0x1B       CT1  CT2  -    -    -    -    [ wf  ]
struct OpmLfo {
  uint8_t lfrq = 0;  // LFO frequency, 0-255
  uint8_t amd = 0;   // amplitude-modulation depth, 0-127
  uint8_t pmd = 0;   // phase-modulation depth, 0-127
  uint8_t wf = 0;    // LFO waveform, 0-3 (saw, square, triangle, noise)
  uint8_t ne = 0;    // noise enable (channel 8, operator C2), 0-1
  uint8_t nfrq = 0;  // noise frequency, 0-31

  friend bool operator==(const OpmLfo&, const OpmLfo&) = default;
};

// A patch as a run met it: the patch, where it was first keyed on, and how
// it was played over the run.
struct CapturedPatch {
  FmPatch patch;
  ChipId chip{};            // the chip it was first met on
  uint32_t fileId = 0;      // its first file: index in the run's file list
  uint8_t channel = 0;      // the channel (0-based) of its first key-on
  uint64_t firstKeyOn = 0;  // time of that key-on in its file, in samples at 44.1 kHz
  uint32_t keyOns = 0;      // key-ons that played it, over the run
  uint8_t noteLow = 0;      // lowest and highest MIDI note keyed with it
  uint8_t noteHigh = 0;
  uint8_t volume = 0;       // OPLL: the loudest channel volume keyed with (0 loudest)
  OpmLfo lfo{};             // OPM: the chip's LFO and noise registers at the first key-on

  // A later key-on of the same patch: its count and notes join this one's.
  void merge(const CapturedPatch& later) {
    keyOns += later.keyOns;
    if (later.noteLow < noteLow) noteLow = later.noteLow;
    if (later.noteHigh > noteHigh) noteHigh = later.noteHigh;
    if (later.volume < volume) volume = later.volume;
  }

  friend bool operator==(const CapturedPatch&, const CapturedPatch&) = default;
};

}  // namespace tonecap
