#pragma once
// Byte forms shared by the preset writers: the detune offset and the YM2612
// register image of a patch.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "fm/patch.hpp"

namespace tonecap {

// The signed detune + 3: 0-6, 3 meaning no detune (raw codes 0 and 4 both give 3).
constexpr uint8_t detuneOffset(const FmOperator& o) { return static_cast<uint8_t>(detuneSigned(o.dt) + 3); }

// The detune code of a stored offset 0-7: 0-2 down by 3-1 (codes 7, 6, 5),
// 3 none (code 0), 4-6 up by 1-3 (codes 1-3); 7 the code 4, the chip's
// other "none", which Furnace's editor offers as +4.
constexpr uint8_t detuneFromOffset(uint8_t offset) {
  if (offset >= 7) return 4;
  const int s = static_cast<int>(offset) - 3;
  return static_cast<uint8_t>(s >= 0 ? s : 4 - s);
}

// The seven operator register bytes, in register order 0x30, 0x40, ..., 0x90.
struct OperatorImage {
  std::array<uint8_t, 7> reg{};  // reg[r] is the value of register 0x30 + 0x10*r
};

constexpr OperatorImage operatorImage(const FmOperator& o) {
  return {{static_cast<uint8_t>(o.dt << 4 | o.mul),      // 0x30
           o.tl,                                         // 0x40
           static_cast<uint8_t>(o.rs << 6 | o.ar),       // 0x50
           static_cast<uint8_t>(o.am << 7 | o.d1r),      // 0x60
           o.d2r,                                        // 0x70
           static_cast<uint8_t>(o.d1l << 4 | o.rr),      // 0x80
           o.ssg_eg}};                                   // 0x90
}

// An operator from its register bytes 0x30, 0x40, ..., 0x90 (`reg[k]` at
// `at + k * step`); bits the chip does not use are passed over.
constexpr FmOperator operatorFromRegisters(const uint8_t* at, size_t step) {
  FmOperator o;
  o.dt = at[0] >> 4 & 7, o.mul = at[0] & 15;
  o.tl = at[step] & 0x7F;
  o.rs = at[2 * step] >> 6, o.ar = at[2 * step] & 31;
  o.am = at[3 * step] >> 7, o.d1r = at[3 * step] & 31;
  o.d2r = at[4 * step] & 31;
  o.d1l = at[5 * step] >> 4, o.rr = at[5 * step] & 15;
  o.ssg_eg = at[6 * step] & 15;
  return o;
}

// The channel bytes 0xB0 and 0xB4 into a patch.
constexpr void putChannelRegisters(FmPatch& p, uint8_t b0, uint8_t b4) {
  p.fb = b0 >> 3 & 7, p.alg = b0 & 7;
  p.ams = b4 >> 4 & 3, p.fms = b4 & 7;
}

// 0xB0: fb << 3 | alg.
constexpr uint8_t regB0(const FmPatch& p) { return static_cast<uint8_t>(p.fb << 3 | p.alg); }
// 0xB4: ams << 4 | fms, with the output bits (7 left, 6 right) clear.
constexpr uint8_t regB4(const FmPatch& p) { return static_cast<uint8_t>(p.ams << 4 | p.fms); }

// The 28 operator bytes of one channel in the chip's register order:
// byte k is register 0x30 + 4k, i.e. row k / 4 (0x30..0x90) of slot k % 4.
// Spelled out by index, without loops: every bank writes it once per
// instrument.
constexpr std::array<uint8_t, 28> channelOperatorImage(const FmPatch& p) {
  const std::array<OperatorImage, 4> img = {operatorImage(p.op[0]), operatorImage(p.op[1]), operatorImage(p.op[2]),
                                            operatorImage(p.op[3])};
  return [&]<size_t... k>(std::index_sequence<k...>) {
    return std::array<uint8_t, 28>{img[k % 4].reg[k / 4]...};
  }(std::make_index_sequence<28>{});
}

}  // namespace tonecap
