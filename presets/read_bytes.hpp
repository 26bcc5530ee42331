#pragma once
// What the bank, song and module readers share: bounds-checked little- and
// big-endian reads, names from fixed fields in a code page, and the OPL and
// OPN operators from their register bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fm/patch.hpp"
#include "presets/reader.hpp"

namespace tonecap {

// The bytes of a file, read only where they are: every read names the
// offset it needs and says whether it is there.
struct ByteView {
  std::span<const uint8_t> b;

  size_t size() const { return b.size(); }
  // True when `n` bytes from `at` lie inside the file (no overflow).
  bool has(size_t at, size_t n) const { return at <= b.size() && n <= b.size() - at; }
  uint8_t u8(size_t at) const { return b[at]; }
  uint16_t u16le(size_t at) const { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
  uint16_t u16be(size_t at) const { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
  uint32_t u32le(size_t at) const {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
  }
  bool startsWith(size_t at, std::string_view magic) const {
    if (!has(at, magic.size())) return false;
    for (size_t i = 0; i < magic.size(); ++i)
      if (b[at + i] != static_cast<uint8_t>(magic[i])) return false;
    return true;
  }
};

// A refusal: no entries, the reason.
inline ReadResult refused(std::string why) {
  ReadResult r;
  r.error = std::move(why);
  return r;
}

enum class CodePage { Cp437, ShiftJis };

// Text in a code page as UTF-8 (iconv; a byte it cannot convert becomes '?').
std::string toUtf8(std::string_view text, CodePage page);

// The name in a fixed field of `size` bytes: up to the first NUL, trailing
// spaces and control bytes dropped, converted to UTF-8.
std::string fieldName(std::span<const uint8_t> field, CodePage page = CodePage::Cp437);

// Text files: UTF-8 with or without a BOM stays as it is (the BOM dropped),
// anything that is not valid UTF-8 is taken as Shift-JIS.
std::string textAsUtf8(std::span<const uint8_t> bytes);

// An OPL operator from its registers 0x20, 0x40, 0x60, 0x80 and 0xE0.
//   0x20  am vib egt ksr [mul]   0x40 [ksl][tl]   0x60 [ar][dr]
//   0x80  [sl][rr]               0xE0 [ws]
constexpr FmOperator oplOperator(uint8_t r20, uint8_t r40, uint8_t r60, uint8_t r80, uint8_t rE0) {
  FmOperator o;
  o.am = r20 >> 7;
  o.vib = r20 >> 6 & 1;
  o.egt = r20 >> 5 & 1;
  o.ksr = r20 >> 4 & 1;
  o.mul = r20 & 15;
  o.ksl = r40 >> 6;
  o.tl = r40 & 63;
  o.ar = r60 >> 4;
  o.d1r = r60 & 15;
  o.d1l = r80 >> 4;
  o.rr = r80 & 15;
  o.ws = rE0 & 7;
  return o;
}

// A two-operator OPL patch; `c0` is the channel's 0xC0 byte (fb << 1 | cnt).
constexpr FmPatch oplTwoOp(const FmOperator& modulator, const FmOperator& carrier, uint8_t c0) {
  FmPatch p;
  p.family = Family::OPL;
  p.ops = 2;
  p.fb = c0 >> 1 & 7;
  p.alg = c0 & 1;
  p.op[0] = modulator;
  p.op[1] = carrier;
  return p;
}

// The AdLib rhythm voice numbers (6 bass drum, 7 snare, 8 tom, 9 cymbal,
// 10 hi-hat); None for any other number.
constexpr Rhythm adlibRhythm(uint8_t voice) {
  return voice >= 6 && voice <= 10 ? static_cast<Rhythm>(voice - 5) : Rhythm::None;
}

// A rhythm-mode drum from an AdLib-style record: the bass drum keeps both
// operators; the others play one slot, whose operator the AdLib driver
// takes from the record's first (modulator) operator.
inline FmPatch adlibDrum(FmPatch twoOp, Rhythm drum) {
  twoOp.rhythm = drum;
  if (drum == Rhythm::BD || drum == Rhythm::None) return twoOp;
  twoOp.ops = 1;
  twoOp.fb = 0;
  twoOp.alg = 0;
  twoOp.op[1] = FmOperator{};
  return twoOp;
}

// An OPN operator from its registers 0x30-0x90.
//   0x30 [dt][mul]  0x40 [tl]  0x50 [rs]-[ar]  0x60 am--[d1r]  0x70 [d2r]
//   0x80 [d1l][rr]  0x90 [ssg_eg]
constexpr FmOperator opnOperator(uint8_t r30, uint8_t r40, uint8_t r50, uint8_t r60, uint8_t r70, uint8_t r80,
                                 uint8_t r90 = 0) {
  FmOperator o;
  o.dt = r30 >> 4 & 7;
  o.mul = r30 & 15;
  o.tl = r40 & 127;
  o.rs = r50 >> 6;
  o.ar = r50 & 31;
  o.am = r60 >> 7;
  o.d1r = r60 & 31;
  o.d2r = r70 & 31;
  o.d1l = r80 >> 4;
  o.rr = r80 & 15;
  o.ssg_eg = r90 & 15;
  return o;
}

// An OPN voice as 25 register bytes: per register row 0x30 0x40 0x50 0x60
// 0x70 0x80 the four operators in register order (chip operators 1, 3, 2,
// 4), then 0xB0 (fb << 3 | alg).
inline FmPatch opnRowsPatch(const uint8_t* d) {
  FmPatch p;
  p.family = Family::OPN;
  p.ops = 4;
  for (unsigned s = 0; s < 4; ++s) p.op[s] = opnOperator(d[s], d[4 + s], d[8 + s], d[12 + s], d[16 + s], d[20 + s]);
  p.fb = d[24] >> 3 & 7;
  p.alg = d[24] & 7;
  return p;
}

// An OPM operator from its registers 0x40-0xE0 (dt2 in 0xC0's top bits).
//   0x40 -[dt1][mul]  0x60 [tl]  0x80 [ks]-[ar]  0xA0 ame--[d1r]
//   0xC0 [dt2]-[d2r]  0xE0 [d1l][rr]
constexpr FmOperator opmOperator(uint8_t r40, uint8_t r60, uint8_t r80, uint8_t rA0, uint8_t rC0, uint8_t rE0) {
  FmOperator o = opnOperator(r40, r60, r80, rA0, rC0, rE0);
  o.dt2 = rC0 >> 6;
  return o;
}

}  // namespace tonecap
