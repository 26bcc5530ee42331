// Furnace instruments inside modules (Furnace's papers/oldIns.md and
// newIns.md). Numbers little-endian, strings zero-terminated UTF-8.
//
// "INST" (format < 127): id, size, 2 version, 1 type, 1 reserved, the name,
// then alg fb fms ams, the operator count, the OPLL preset, 2 reserved, and
// four operators of 32 bytes whatever the type:
//   am ar dr mult rr sl tl dt2 rs dt d2r ssgEnv dam dvb egt ksl sus vib ws
//   ksr enabled kvs, 10 reserved
//
// "INS2": id, size, 2 version, 2 type, then features (2-byte code, 2-byte
// length, data) up to "EN" or the block's end. "NA" the name; "FM":
//   1  flags: bits 4-7 operators on (in the order 0, 2, 1, 3), bits 0-3 the
//      operator count
//   1  -  alg(3) - fb(3)
//   1  fms2(3) ams(2) fms(3)
//   1  am2(2) 4-op(1) OPLL preset(5)
//   1  block (version >= 224)
//   8 per operator:
//      +0 ksr dt(3) mult(4)      +1 sus tl(7)        +2 rs(2) vib ar(5)
//      +3 am ksl(2) dr(5)        +4 egt kvs(2) d2r(5) +5 sl(4) rr(4)
//      +6 dvb(4) ssg(4)          +7 dam(3) dt2(2) ws(3)
//
// Operators stand in the register slot order for OPN and OPM (as the patch
// record keeps them). OPL two operators: modulator, carrier; OPL four: the
// first channel's modulator, the second's modulator, the first's carrier,
// the second's carrier, with the first channel's cnt in alg bit 0 and the
// second's in bit 1. OPL's egt is Furnace's sus; OPLL's is bit 3 of ssgEnv,
// its dc and dm Furnace's fms and ams, its carrier tl the channel volume.
// Detune is an offset, 3 none.
#include "presets/furnace_ins.hpp"

#include <array>

#include "fm/opll_registers.hpp"
#include "presets/read_bytes.hpp"
#include "presets/register_image.hpp"

namespace tonecap {
namespace {

// Furnace's instrument types with FM data.
constexpr uint16_t kTypeOpn = 1, kTypeOpll = 13, kTypeOpl = 14, kTypeOpz = 19, kTypeOplDrums = 32, kTypeOpm = 33,
                   kTypeEsfm = 55;

struct FurOp {
  uint8_t am, ar, dr, mult, rr, sl, tl, dt2, rs, dt, d2r, ssg, egt, ksl, vib, ws, ksr;
};

struct FurFm {
  uint16_t type = 0;
  uint8_t alg = 0, fb = 0, fms = 0, ams = 0, ops = 4, opllPreset = 0;
  bool fourOp = false;
  uint8_t enabled = 0xF;  // bits as the new block's flags 4-7: operators 0, 2, 1, 3 sound
  std::array<FurOp, 4> op{};
};

FurnaceInstrument damaged(std::string why) {
  FurnaceInstrument f;
  f.kind = FurnaceInstrument::Kind::Damaged;
  f.why = std::move(why);
  return f;
}

// The zero-terminated string at `at`, ending before `end`; false when it
// does not end there.
bool readString(const ByteView& v, size_t& at, size_t end, std::string& out) {
  const size_t start = at;
  while (at < end && v.u8(at) != 0) ++at;
  if (at >= end) return false;
  out.assign(reinterpret_cast<const char*>(&v.b[start]), at - start);
  ++at;
  return true;
}

FmOperator opnOp(const FurOp& f, bool opm) {
  FmOperator o;
  o.dt = detuneFromOffset(f.dt & 7);  // Furnace keeps the detune as an offset, 3 none
  o.mul = f.mult & 15;
  o.tl = f.tl & 127;
  o.rs = f.rs & 3;
  o.ar = f.ar & 31;
  o.am = f.am & 1;
  o.d1r = f.dr & 31;
  o.d2r = f.d2r & 31;
  o.d1l = f.sl & 15;
  o.rr = f.rr & 15;
  if (opm)
    o.dt2 = f.dt2 & 3;
  else
    o.ssg_eg = f.ssg & 15;
  return o;
}

FmOperator oplOp(const FurOp& f) {
  FmOperator o;
  o.am = f.am & 1;
  o.vib = f.vib & 1;
  o.egt = f.egt & 1;
  o.ksr = f.ksr & 1;
  o.mul = f.mult & 15;
  o.ksl = f.ksl & 3;
  o.tl = f.tl & 63;
  o.ar = f.ar & 15;
  o.d1r = f.dr & 15;
  o.d1l = f.sl & 15;
  o.rr = f.rr & 15;
  o.ws = f.ws & 7;
  return o;
}

// The record in the patch's terms.
FurnaceInstrument patchOf(const FurFm& f, std::string name) {
  FurnaceInstrument out;
  out.entry.name = std::move(name);
  FmPatch& p = out.entry.patch;
  switch (f.type) {
    case kTypeOpn:
    case kTypeOpm: {
      const bool opm = f.type == kTypeOpm;
      p.family = opm ? Family::OPM : Family::OPN;
      p.ops = 4;
      p.alg = f.alg & 7;
      p.fb = f.fb & 7;
      p.fms = f.fms & 7;
      p.ams = f.ams & 3;
      constexpr unsigned kEnableBit[4] = {0, 2, 1, 3};  // the bit of operator s
      for (unsigned s = 0; s < 4; ++s) {
        p.op[s] = opnOp(f.op[s], opm);
        if (!(f.enabled >> kEnableBit[s] & 1)) {
          p.op[s].tl = 127;
          out.opsOff = true;
        }
      }
      break;
    }
    case kTypeOpl: {
      p.family = Family::OPL;
      p.fb = f.fb & 7;
      if (f.fourOp || f.ops == 4) {
        p.ops = 4;
        p.alg = static_cast<uint8_t>((f.alg & 1) << 1 | (f.alg >> 1 & 1));
        p.op = {oplOp(f.op[0]), oplOp(f.op[2]), oplOp(f.op[1]), oplOp(f.op[3])};
      } else {
        p.ops = 2;
        p.alg = f.alg & 1;
        p.op[0] = oplOp(f.op[0]);
        p.op[1] = oplOp(f.op[1]);
      }
      break;
    }
    case kTypeOpll: {
      if (f.opllPreset == 16) {
        out.kind = FurnaceInstrument::Kind::OtherFm;
        out.why = "OPLL drum kit";
        return out;
      }
      if (f.opllPreset >= 1 && f.opllPreset <= 15) {
        p = opllPatchFromRegisters(opllRom(ChipType::YM2413).voices[f.opllPreset - 1u], f.opllPreset);
      } else {
        p.family = Family::OPLL;
        p.ops = 2;
        p.fb = f.fb & 7;
        p.dc = f.fms & 1;
        p.dm = f.ams & 1;
        for (unsigned s = 0; s < 2; ++s) {
          p.op[s] = oplOp(f.op[s]);
          p.op[s].ws = 0;
          p.op[s].egt = f.op[s].ssg >> 3 & 1;
        }
        p.op[1].tl = 0;  // the carrier's level is the channel's volume
      }
      out.entry.volume = static_cast<uint8_t>(f.op[1].tl & 15);
      break;
    }
    default:
      out.kind = FurnaceInstrument::Kind::OtherFm;
      out.why = f.type == kTypeOpz ? "OPZ" : f.type == kTypeEsfm ? "ESFM" : "OPL drum kit";
      return out;
  }
  out.kind = FurnaceInstrument::Kind::Fm;
  return out;
}

bool fmType(uint16_t type) {
  return type == kTypeOpn || type == kTypeOpm || type == kTypeOpl || type == kTypeOpll || type == kTypeOpz ||
         type == kTypeOplDrums || type == kTypeEsfm;
}

FurnaceInstrument oldInstrument(const ByteView& v, size_t end) {
  FurFm f;
  f.type = v.u8(10);
  size_t at = 12;
  std::string name;
  if (!readString(v, at, end, name)) return damaged("its name runs past the block");
  if (!fmType(f.type)) return {};
  if (!v.has(at, 8 + 4 * 32) || at + 8 + 4 * 32 > end) return damaged("its FM data runs past the block");
  f.alg = v.u8(at);
  f.fb = v.u8(at + 1);
  f.fms = v.u8(at + 2);
  f.ams = v.u8(at + 3);
  f.ops = v.u8(at + 4);
  f.opllPreset = v.u8(at + 5);
  at += 8;
  const bool hasEnable = v.u16le(8) >= 114;
  f.enabled = 0;
  for (unsigned k = 0; k < 4; ++k, at += 32) {
    const uint8_t* d = &v.b[at];
    // Furnace's sus (d[16]) is the bit OPL calls egt.
    f.op[k] = {.am = d[0], .ar = d[1], .dr = d[2], .mult = d[3], .rr = d[4], .sl = d[5], .tl = d[6],
               .dt2 = d[7], .rs = d[8], .dt = d[9], .d2r = d[10], .ssg = d[11], .egt = d[16], .ksl = d[15],
               .vib = d[17], .ws = d[18], .ksr = d[19]};
    constexpr unsigned kEnableBit[4] = {0, 2, 1, 3};  // as the new block lists them
    if (!hasEnable || d[20]) f.enabled |= static_cast<uint8_t>(1u << kEnableBit[k]);
  }
  return patchOf(f, name);
}

FurnaceInstrument newInstrument(const ByteView& v, size_t end) {
  FurFm f;
  const uint16_t version = v.u16le(8);
  f.type = v.u16le(10);
  std::string name;
  bool hasFm = false;
  for (size_t at = 12; at + 4 <= end;) {
    const uint16_t code = static_cast<uint16_t>(v.u8(at) << 8 | v.u8(at + 1));
    const size_t length = v.u16le(at + 2);
    at += 4;
    if (code == ('E' << 8 | 'N')) break;
    if (at + length > end) return damaged("feature block runs past the instrument");
    if (code == ('N' << 8 | 'A')) {
      size_t s = at;
      if (!readString(v, s, at + length, name)) name.assign(reinterpret_cast<const char*>(&v.b[at]), length);
    } else if (code == ('F' << 8 | 'M')) {
      const size_t head = version >= 224 ? 5 : 4;
      if (length < head) return damaged("its FM block is too short");
      const uint8_t flags = v.u8(at);
      f.ops = flags & 15;
      f.enabled = 0;
      for (unsigned k = 0; k < 4; ++k) f.enabled |= static_cast<uint8_t>((flags >> (4 + k) & 1) << k);
      f.alg = v.u8(at + 1) >> 4 & 7;
      f.fb = v.u8(at + 1) & 7;
      f.fms = v.u8(at + 2) & 7;
      f.ams = v.u8(at + 2) >> 3 & 3;
      f.fourOp = v.u8(at + 3) >> 5 & 1;
      f.opllPreset = v.u8(at + 3) & 31;
      if (f.ops > 4 || length < head + 8 * size_t{f.ops}) return damaged("its FM block holds fewer operators than it says");
      for (unsigned k = 0; k < f.ops; ++k) {
        const uint8_t* d = &v.b[at + head + 8 * k];
        f.op[k] = {.am = static_cast<uint8_t>(d[3] >> 7), .ar = static_cast<uint8_t>(d[2] & 31),
                   .dr = static_cast<uint8_t>(d[3] & 31), .mult = static_cast<uint8_t>(d[0] & 15),
                   .rr = static_cast<uint8_t>(d[5] & 15), .sl = static_cast<uint8_t>(d[5] >> 4),
                   .tl = static_cast<uint8_t>(d[1] & 127), .dt2 = static_cast<uint8_t>(d[7] >> 3 & 3),
                   .rs = static_cast<uint8_t>(d[2] >> 6), .dt = static_cast<uint8_t>(d[0] >> 4 & 7),
                   .d2r = static_cast<uint8_t>(d[4] & 31), .ssg = static_cast<uint8_t>(d[6] & 15),
                   .egt = static_cast<uint8_t>(d[1] >> 7), .ksl = static_cast<uint8_t>(d[3] >> 5 & 3),
                   .vib = static_cast<uint8_t>(d[2] >> 5 & 1), .ws = static_cast<uint8_t>(d[7] & 7),
                   .ksr = static_cast<uint8_t>(d[0] >> 7)};
      }
      hasFm = true;
    }
    at += length;
  }
  if (!fmType(f.type)) return {};
  if (!hasFm) {
    // A new instrument with the default FM setup writes no FM block:
    // Furnace's defaults are not ours to guess.
    return damaged("has no FM block");
  }
  return patchOf(f, name);
}

}  // namespace

FurnaceInstrument furnaceInstrument(std::span<const uint8_t> block) {
  const ByteView v{block};
  if (!v.has(0, 12)) return damaged("its block header runs past the end of the module");
  // Modules before version 100 left the size of "INST" blocks 0: the block
  // then ends where the module does.
  const uint32_t size = v.u32le(4);
  const size_t end = size == 0 && v.startsWith(0, "INST") ? v.size() : size_t{8} + size;
  if (!v.has(0, end)) return damaged("its block runs past the end of the module");
  if (v.startsWith(0, "INST")) return oldInstrument(v, end);
  if (v.startsWith(0, "INS2")) return newInstrument(v, end);
  return damaged("no instrument block there");
}

}  // namespace tonecap
