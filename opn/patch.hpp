#pragma once
// The FM patch record shared by the register shadow, the capture, the master
// selection and every preset writer.
#include <array>
#include <cstdint>

namespace tonecap {

// One FM operator, every field right-aligned as the chip's register holds it.
//
//   reg   bit  7    6    5    4    3    2    1    0
//   0x30       -    [   dt    ]    [      mul      ]
//   0x40       -    [              tl              ]
//   0x50       [ rs  ]    -    [         ar        ]
//   0x60       am   -    -     [        d1r        ]
//   0x70       -    -    -     [        d2r        ]
//   0x80       [      d1l     ]    [       rr      ]
//   0x90       -    -    -    -    [    ssg_eg     ]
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
  uint8_t ssg_eg = 0;    // SSG-EG mode, 0-15 (bit 3 enable, bits 2-0 shape)

  friend bool operator==(const op_t&, const op_t&) = default;
};

// dt 0..7 -> 0, 1, 2, 3, 0, -1, -2, -3.
constexpr int8_t detuneSigned(uint8_t dt) {
  dt &= 7;
  return static_cast<int8_t>(dt < 4 ? dt : 4 - dt);
}

// One FM patch. The operators stand in register slot order: op[s] is the
// operator whose registers sit at slot offset 4*s, so op[0..3] are operators
// 1, 3, 2, 4 of the chip.
//
//   reg   bit  7    6    5    4    3    2    1    0
//   0xB0       -    -    [     fb     ]  [    alg     ]
//   0xB4       L    R    [ ams ]    -    [    fms     ]
struct ins_t {
  int32_t group = 0;     // master-preset group, -1 when not a master
  uint32_t file_id = 0;  // index of the source file in the run's file list
  std::array<op_t, 4> op{};
  uint8_t alg = 0;  // algorithm, 0-7
  uint8_t fb = 0;   // operator-1 feedback, 0-7
  uint8_t fms = 0;  // frequency-modulation sensitivity, 0-7
  uint8_t ams = 0;  // amplitude-modulation sensitivity, 0-3

  // Every field, bookkeeping included.
  friend bool operator==(const ins_t&, const ins_t&) = default;
};

// The patch alone: operators, alg, fb, fms, ams; not group or file_id.
inline bool samePatch(const ins_t& a, const ins_t& b) {
  return a.op == b.op && a.alg == b.alg && a.fb == b.fb && a.fms == b.fms && a.ams == b.ams;
}

// Carrier operators of each algorithm, bit s set when op[s] feeds the output.
constexpr uint8_t carrierMask(uint8_t alg) {
  constexpr uint8_t masks[8] = {0x8, 0x8, 0x8, 0x8, 0xC, 0xE, 0xE, 0xF};
  return masks[alg & 7];
}

}  // namespace tonecap
