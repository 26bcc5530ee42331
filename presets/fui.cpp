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
#include <algorithm>
#include <array>

#include "presets/register_image.hpp"
#include "presets/presets.hpp"
#include "presets/read_support.hpp"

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

namespace {

// Furnace's FM fields of an instrument, as both layouts hold them.
struct FurnaceOp {
  uint8_t am, ar, dr, mult, rr, sl, tl, dt2, rs, dt, d2r, ssg, egt, ksl, sus, vib, ws, ksr;
};
struct FurnaceFm {
  uint16_t type = 0;
  uint8_t alg = 0, fb = 0, fms = 0, ams = 0, ops = 4, preset = 0;
  unsigned opCount = 4;  // operators stored
  std::array<FurnaceOp, 4> op{};
};

// The feature-block "FM": operators on and stored, alg/fb, fms/ams,
// four-operator bit and preset (from version 224 a fifth byte), then 8 bytes
// an operator.
bool fmFeature(std::span<const uint8_t> d, uint16_t version, FurnaceFm& fm) {
  rd::Cursor in(d);
  fm.opCount = in.u8() & 15;
  const uint8_t b1 = in.u8(), b2 = in.u8(), b3 = in.u8();
  if (version >= 224) in.u8();
  fm.alg = b1 >> 4 & 7, fm.fb = b1 & 7;
  fm.ams = b2 >> 3 & 3, fm.fms = b2 & 7;
  fm.ops = (b3 & 32) ? 4 : 2;
  fm.preset = b3 & 31;
  if (fm.opCount > 4) return false;
  for (unsigned i = 0; i < fm.opCount; ++i) {
    const auto b = in.take(8);
    if (!in.ok()) return false;
    FurnaceOp& o = fm.op[i];
    o.ksr = b[0] >> 7, o.dt = b[0] >> 4 & 7, o.mult = b[0] & 15;
    o.sus = b[1] >> 7, o.tl = b[1] & 127;
    o.rs = b[2] >> 6, o.vib = b[2] >> 5 & 1, o.ar = b[2] & 31;
    o.am = b[3] >> 7, o.ksl = b[3] >> 5 & 3, o.dr = b[3] & 31;
    o.egt = b[4] >> 7, o.d2r = b[4] & 31;
    o.sl = b[5] >> 4, o.rr = b[5] & 15;
    o.ssg = b[6] & 15;
    o.dt2 = b[7] >> 3 & 3, o.ws = b[7] & 7;
  }
  return in.ok();
}

// The old "INST" block after its tag: length, version, type, a reserved
// byte, the name (zero-terminated), alg fb fms ams ops preset and two
// reserved bytes, then 32 bytes an operator of which the first 20 are
// am ar dr mult rr sl tl dt2 rs dt d2r ssg dam dvb egt ksl sus vib ws ksr.
bool oldBlock(rd::Cursor& in, FurnaceFm& fm, std::string& name) {
  in.le32();
  in.le16();
  fm.type = in.u8();
  in.u8();
  std::string raw;
  for (uint8_t c = in.u8(); in.ok() && c; c = in.u8()) raw += static_cast<char>(c);
  name = rd::nameText({reinterpret_cast<const uint8_t*>(raw.data()), raw.size()});
  fm.alg = in.u8(), fm.fb = in.u8(), fm.fms = in.u8(), fm.ams = in.u8(), fm.ops = in.u8(), fm.preset = in.u8();
  in.skip(2);
  for (FurnaceOp& o : fm.op) {
    const auto b = in.take(32);
    if (!in.ok()) return false;
    o = {b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[14], b[15], b[16], b[17], b[18], b[19]};
  }
  return in.ok();
}

// The FUI fields in the tool's patch; an error for what it does not read.
std::string toPatch(const FurnaceFm& fm, ReadEntry& e) {
  FmPatch& p = e.patch;
  rd::FieldCheck check;
  auto where = [](size_t i) { return "operator " + std::to_string(i + 1) + " "; };
  switch (fm.type) {
    case kTypeOpn:
    case kTypeOpm: {
      // The four-operator bit counts for OPL alone: Furnace plays OPN and
      // OPM instruments with four whatever it says.
      if (fm.opCount < 4) return "an OPN or OPM instrument of fewer than four operators stored";
      p.family = fm.type == kTypeOpm ? Family::OPM : Family::OPN;
      p.alg = check(fm.alg, 7, "alg"), p.fb = check(fm.fb, 7, "fb");
      p.fms = check(fm.fms, 7, "fms"), p.ams = check(fm.ams, 3, "ams");
      for (size_t i = 0; i < 4; ++i) {
        const FurnaceOp& f = fm.op[i];
        FmOperator& o = p.op[i];
        o.mul = check(f.mult, 15, "mul", where(i));
        o.dt = detuneFromOffset(check(f.dt, 7, "dt", where(i)));
        o.tl = check(f.tl, 127, "tl", where(i));
        o.rs = check(f.rs, 3, "rs", where(i));
        o.ar = check(f.ar, 31, "ar", where(i));
        o.am = check(f.am, 1, "am", where(i));
        o.d1r = check(f.dr, 31, "d1r", where(i));
        o.d2r = check(f.d2r, 31, "d2r", where(i));
        o.d1l = check(f.sl, 15, "d1l", where(i));
        o.rr = check(f.rr, 15, "rr", where(i));
        if (p.family == Family::OPN) o.ssg_eg = check(f.ssg, 15, "ssg_eg", where(i));
        if (p.family == Family::OPM) o.dt2 = check(f.dt2, 3, "dt2", where(i));
      }
      break;
    }
    case kTypeOpl: {
      p.family = Family::OPL;
      p.ops = fm.ops == 4 ? 4 : 2;
      if (fm.opCount < p.ops) return "fewer operators stored than the instrument uses";
      // Furnace's four-operator order: modulator 1, modulator 2, carrier 1, carrier 2.
      static constexpr size_t kFour[] = {0, 2, 1, 3};
      p.fb = check(fm.fb, 7, "fb");
      p.alg = p.ops == 4 ? static_cast<uint8_t>((fm.alg & 1) << 1 | (fm.alg >> 1 & 1)) : check(fm.alg, 1, "alg");
      for (size_t i = 0; i < p.ops; ++i) {
        const FurnaceOp& f = fm.op[p.ops == 4 ? kFour[i] : i];
        FmOperator& o = p.op[i];
        o.am = check(f.am, 1, "am", where(i)), o.vib = check(f.vib, 1, "vib", where(i));
        o.egt = check(f.sus, 1, "sus", where(i)), o.ksr = check(f.ksr, 1, "ksr", where(i));
        o.mul = check(f.mult, 15, "mul", where(i));
        o.ksl = check(f.ksl, 3, "ksl", where(i)), o.tl = check(f.tl, 63, "tl", where(i));
        o.ar = check(f.ar, 15, "ar", where(i)), o.d1r = check(f.dr, 15, "dr", where(i));
        o.d1l = check(f.sl, 15, "sl", where(i)), o.rr = check(f.rr, 15, "rr", where(i));
        o.ws = check(f.ws, 7, "ws", where(i));
      }
      break;
    }
    case kTypeOpll: {
      if (fm.preset == kOpllDrums) return "an OPLL drum instrument (its drum is the channel a song plays it on)";
      p.family = Family::OPLL;
      p.ops = 2;
      if (fm.opCount < 2) return "fewer than two operators stored";
      p.preset = check(fm.preset, 15, "preset");
      p.fb = check(fm.fb, 7, "fb");
      p.dc = fm.fms & 1, p.dm = fm.ams & 1;
      for (size_t i = 0; i < 2; ++i) {
        const FurnaceOp& f = fm.op[i];
        FmOperator& o = p.op[i];
        o.ksr = check(f.ksr, 1, "ksr", where(i)), o.mul = check(f.mult, 15, "mul", where(i));
        if (i == 0) o.tl = check(f.tl, 63, "tl", where(i));
        else e.volume = check(f.tl, 15, "volume", where(i));
        o.vib = check(f.vib, 1, "vib", where(i)), o.ar = check(f.ar, 15, "ar", where(i));
        o.am = check(f.am, 1, "am", where(i)), o.ksl = check(f.ksl, 3, "ksl", where(i));
        o.d1r = check(f.dr, 15, "dr", where(i));
        o.d1l = check(f.sl, 15, "sl", where(i)), o.rr = check(f.rr, 15, "rr", where(i));
        o.egt = (f.ssg & 8) ? 1 : 0;
      }
      break;
    }
    default: return "instrument type " + std::to_string(fm.type) + " is not FM of a family the tool reads";
  }
  return check.error();
}

}  // namespace

bool sniffFui(std::span<const uint8_t> bytes) {
  return rd::startsWith(bytes, "FINS") || rd::startsWith(bytes, "FINB") || rd::startsWith(bytes, "-Furnace instr.-");
}

// Both layouts: "FINS" (or "FINB"), version, type and feature blocks; and
// the old "-Furnace instr.-" header, version, a reserved word and the
// offset of its instrument block ("INST", or "INS2" of feature blocks).
ReadResult readFui(std::span<const uint8_t> bytes) {
  if (!sniffFui(bytes)) return rd::refused("no Furnace instrument signature");
  ReadEntry e;
  FurnaceFm fm;
  uint16_t version = 0;
  bool haveFm = false;
  rd::Cursor in(bytes);
  size_t end = bytes.size();
  if (bytes[0] == '-') {
    in.skip(16);
    version = in.le16();
    in.le16();
    const uint32_t at = in.le32();
    if (!in.ok() || at > bytes.size()) return rd::refused("instrument block offset past the end of the file");
    in.seek(at);
    const auto tag = in.take(4);
    if (!in.ok()) return rd::refused("instrument block runs past the end of the file");
    if (std::equal(tag.begin(), tag.end(), "INST")) {
      if (!oldBlock(in, fm, e.name)) return rd::refused("instrument block runs past the end of the file");
      haveFm = true;
    } else if (std::equal(tag.begin(), tag.end(), "INS2") || std::equal(tag.begin(), tag.end(), "IN2B")) {
      const uint32_t length = in.le32();
      if (!in.ok() || length > in.left()) return rd::refused("instrument block length runs past the end of the file");
      end = in.pos() + length;
      in.le16();
      fm.type = in.le16();
    } else {
      return rd::refused("no instrument block at its offset");
    }
  } else {
    in.skip(4);
    version = in.le16();
    fm.type = in.le16();
  }
  if (!haveFm) {
    while (in.ok() && in.pos() + 2 <= end) {
      const auto code = in.take(2);
      if (code[0] == 'E' && code[1] == 'N') break;
      const uint16_t length = in.le16();
      const auto data = in.take(length);
      if (!in.ok() || in.pos() > end)
        return rd::refused(std::string("feature ") + char(code[0]) + char(code[1]) + " runs past the end");
      if (code[0] == 'N' && code[1] == 'A') e.name = rd::nameText(data);
      if (code[0] == 'F' && code[1] == 'M') {
        if (!fmFeature(data, version, fm)) return rd::refused("FM feature shorter than its operators");
        haveFm = true;
      }
    }
    if (!in.ok()) return rd::refused("the header runs past the end of the file");
  }
  if (!haveFm) return rd::refused("no FM data");
  if (std::string why = toPatch(fm, e); !why.empty()) return rd::refused(why);
  ReadResult r;
  r.detail = rd::versionText(version);
  r.entries.push_back(e);
  return r;
}

}  // namespace tonecap
