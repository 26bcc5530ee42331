// FUI: a Furnace instrument in its feature-block form. Numbers little-endian.
//
//   offset  size  value
//   0       4     "FINS"
//   4       2     format version: 219
//   6       2     instrument type: 1 FM (OPN), 33 FM (OPM), 14 FM (OPL), 13 OPLL
//   then features, each a 2-byte code, a 2-byte length of what follows, data:
//   "NA"          name, zero-terminated (left out when the name is empty)
//   "FM"    4+8n  operators on (bits 4-7) and their count n: 0xF4 four
//                 (OPL two operators: 0x32)
//                 alg << 4 | fb
//                 ams << 3 | fms
//                 0x20: four operators (OPL two: 0)
//                 8 bytes for each operator, in Furnace's order (below):
//   byte  bit  7    6    5    4    3    2    1    0
//   +0         ksr  [ dt offset  ]  [      mul      ]
//   +1         egt  [              tl              ]
//   +2         [ rs  ]  vib  [         ar        ]
//   +3         am   [ksl ]   [        d1r        ]
//   +4         0    [kvs=2]   [        d2r        ]
//   +5         [      d1l     ]  [       rr       ]
//   +6         0    0    0    0  [    ssg_eg      ]
//   +7         0    0    0  [ dt2 ]  [    ws      ]
//
// Operators: OPN slot order (operators 1, 3, 2, 4), OPM M1, M2, C1, C2. OPL
// two operators: modulator, carrier; a single-operator drum stands in the
// first (the one Furnace's drum channels play), the second all 0. OPL four
// operators: the first channel's modulator, the second channel's
// modulator, the first's carrier, the second's carrier, and alg with the
// first channel's cnt in bit 0 and the second's in bit 1 (Furnace's order).
//
// OPLL: "FM" holds two operators (0xF2: the enable bits, operator count 2);
// the third header byte holds dm << 3 | dc (Furnace's ams and fms), the
// fourth the preset: 0 the user patch, 1-15 a ROM voice, 16 the drums (the
// drum is the channel it plays on). Per operator, the modulator then the
// carrier:
//   +0         ksr  0    0    0    [      mul      ]
//   +1         0    [ tl: the modulator's; the carrier's is the volume ]
//   +2         0    0    vib  0    [      ar       ]
//   +3         am   [ksl ]    0    [      dr       ]
//   +4         0    [kvs=2]   0    0    0    0    0
//   +5         [      sl      ]  [       rr       ]
//   +6         0    0    0    0    egt  0    0    0    (Furnace's EGS: bit 3 of the SSG-EG field)
//   +7         0
// A ROM voice or a drum carries the ROM's fields too: Furnace plays the
// chip's own, and shows these when the preset is set back to the user patch.
//
// Detune is stored as an offset, 3 = none (signed detune + 3), for OPN and
// OPM; 0 for OPL, which has none. kvs 2 lets the player scale the carriers'
// level with the channel volume, as a new instrument does. The fields a
// family lacks are 0. Version 219 is the last whose FM block has no fifth
// header byte: every reader of the format since reads it alike.
#include <array>

#include "presets/register_image.hpp"
#include "presets/presets.hpp"

namespace tonecap {

namespace {

constexpr uint16_t kFuiVersion = 219;
constexpr uint16_t kTypeOpn = 1;
constexpr uint16_t kTypeOpm = 33;
constexpr uint16_t kTypeOpl = 14;
constexpr uint16_t kTypeOpll = 13;
constexpr uint8_t kOpllDrums = 16;

void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// Appends a feature block: code, length, data.
void putFeature(std::vector<uint8_t>& b, const char (&code)[3], const std::vector<uint8_t>& data) {
  b.push_back(static_cast<uint8_t>(code[0]));
  b.push_back(static_cast<uint8_t>(code[1]));
  put16(b, static_cast<uint16_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
}

}  // namespace

namespace {

// The file's head and its name block.
std::vector<uint8_t> header(uint16_t type, std::string_view name) {
  std::vector<uint8_t> b = {'F', 'I', 'N', 'S'};
  put16(b, kFuiVersion);
  put16(b, type);
  if (!name.empty()) {
    std::vector<uint8_t> na(name.begin(), name.end());
    na.push_back(0);
    putFeature(b, "NA", na);
  }
  return b;
}

}  // namespace

std::vector<uint8_t> fuiBytes(const FmPatch& p, std::string_view name) {
  const bool opl = p.family == Family::OPL;
  std::vector<uint8_t> b = header(opl ? kTypeOpl : p.family == Family::OPM ? kTypeOpm : kTypeOpn, name);

  const bool four = !opl || p.ops == 4;
  // Furnace's operator order and alg.
  std::array<FmOperator, 4> ops = p.op;
  uint8_t alg = p.alg & 7;
  if (opl && four) {
    ops = {p.op[0], p.op[2], p.op[1], p.op[3]};
    alg = static_cast<uint8_t>((p.alg >> 1 & 1) | (p.alg & 1) << 1);
  }
  if (opl && p.ops == 1) ops[1] = FmOperator{};
  std::vector<uint8_t> fm = {four ? uint8_t{0xF4} : uint8_t{0x32}, static_cast<uint8_t>(alg << 4 | (p.fb & 7)),
                             static_cast<uint8_t>((p.ams & 3) << 3 | (p.fms & 7)), four ? uint8_t{0x20} : uint8_t{0}};
  for (size_t i = 0; i < (four ? 4u : 2u); ++i) {
    const FmOperator& o = ops[i];
    const uint8_t op[8] = {
        static_cast<uint8_t>(o.ksr << 7 | (opl ? 0 : detuneOffset(o)) << 4 | o.mul),
        static_cast<uint8_t>(o.egt << 7 | o.tl),
        static_cast<uint8_t>(o.rs << 6 | o.vib << 5 | o.ar),
        static_cast<uint8_t>(o.am << 7 | o.ksl << 5 | o.d1r),
        static_cast<uint8_t>(2 << 5 | o.d2r),
        static_cast<uint8_t>(o.d1l << 4 | o.rr),
        o.ssg_eg,
        static_cast<uint8_t>(o.dt2 << 3 | o.ws),
    };
    fm.insert(fm.end(), op, op + 8);
  }
  putFeature(b, "FM", fm);
  return b;
}

std::vector<uint8_t> fuiOpllBytes(const CapturedPatch& c, std::string_view name) {
  const FmPatch& p = c.patch;
  std::vector<uint8_t> b = header(kTypeOpll, name);
  const uint8_t preset = p.rhythm != Rhythm::None ? kOpllDrums : p.preset;
  std::vector<uint8_t> fm = {0xF2, static_cast<uint8_t>(p.fb & 7), static_cast<uint8_t>((p.dm & 1) << 3 | (p.dc & 1)),
                             preset};
  for (unsigned s = 0; s < 2; ++s) {
    const FmOperator& o = p.op[s];
    const uint8_t tl = s == 1 ? c.volume : o.tl;
    const uint8_t op[8] = {
        static_cast<uint8_t>(o.ksr << 7 | o.mul),
        static_cast<uint8_t>(tl & 0x3F),
        static_cast<uint8_t>(o.vib << 5 | o.ar),
        static_cast<uint8_t>(o.am << 7 | (o.ksl & 3) << 5 | o.d1r),
        static_cast<uint8_t>(2 << 5),
        static_cast<uint8_t>(o.d1l << 4 | o.rr),
        static_cast<uint8_t>(o.egt << 3),
        0,
    };
    fm.insert(fm.end(), op, op + 8);
  }
  putFeature(b, "FM", fm);
  return b;
}

}  // namespace tonecap
