#include "synth/tables.hpp"

#include <cmath>
#include <numbers>

namespace tonecap::synth {
namespace {

Tables build() {
  Tables t{};
  for (unsigned i = 0; i < 256; ++i) {
    const double s = std::sin((i + 0.5) * std::numbers::pi / 512.0);
    const auto att = static_cast<uint16_t>(std::lround(-std::log2(s) * 256.0));
    // Quarters: rising, falling (mirrored), then both again negative.
    t.sine[i] = att;
    t.sine[511 - i] = att;
    t.sine[512 + i] = att | 0x8000;
    t.sine[1023 - i] = att | 0x8000;
    const auto mantissa = static_cast<uint16_t>(std::lround(std::exp2((255 - i) / 256.0) * 1024.0));
    t.power[i] = static_cast<uint16_t>(mantissa << 2);
  }
  return t;
}

// One nibble per update, the first in the lowest bits.
constexpr uint32_t kIncrements[64] = {
    0x00000000, 0x00000000, 0x10101010, 0x10101010,  //  0- 3
    0x10101010, 0x10101010, 0x11101110, 0x11101110,  //  4- 7
    0x10101010, 0x10111010, 0x11101110, 0x11111110,  //  8-11
    0x10101010, 0x10111010, 0x11101110, 0x11111110,  // 12-15
    0x10101010, 0x10111010, 0x11101110, 0x11111110,  // 16-19
    0x10101010, 0x10111010, 0x11101110, 0x11111110,  // 20-23
    0x10101010, 0x10111010, 0x11101110, 0x11111110,  // 24-27
    0x10101010, 0x10111010, 0x11101110, 0x11111110,  // 28-31
    0x10101010, 0x10111010, 0x11101110, 0x11111110,  // 32-35
    0x10101010, 0x10111010, 0x11101110, 0x11111110,  // 36-39
    0x10101010, 0x10111010, 0x11101110, 0x11111110,  // 40-43
    0x10101010, 0x10111010, 0x11101110, 0x11111110,  // 44-47
    0x11111111, 0x21112111, 0x21212121, 0x22212221,  // 48-51
    0x22222222, 0x42224222, 0x42424242, 0x44424442,  // 52-55
    0x44444444, 0x84448444, 0x84848484, 0x88848884,  // 56-59
    0x88888888, 0x88888888, 0x88888888, 0x88888888,  // 60-63
};

// The data sheets' detune table: the step added for DT 1, 2 and 3 (DT 0
// adds nothing) at each key code 0-31.
constexpr uint8_t kDetune[32][3] = {
    {0, 1, 2},   {0, 1, 2},   {0, 1, 2},   {0, 1, 2},   {1, 2, 2},   {1, 2, 3},   {1, 2, 3},   {1, 2, 3},
    {1, 2, 4},   {1, 3, 4},   {1, 3, 4},   {1, 3, 5},   {2, 4, 5},   {2, 4, 6},   {2, 4, 6},   {2, 5, 7},
    {2, 5, 8},   {3, 6, 8},   {3, 6, 9},   {3, 7, 10},  {4, 8, 11},  {4, 8, 12},  {4, 9, 13},  {5, 10, 14},
    {5, 11, 16}, {6, 12, 17}, {6, 13, 19}, {7, 14, 20}, {8, 16, 22}, {8, 16, 22}, {8, 16, 22}, {8, 16, 22},
};

}  // namespace

const Tables& tables() {
  static const Tables t = build();
  return t;
}

uint32_t egIncrement(unsigned rate, unsigned step) { return kIncrements[rate & 63] >> (4 * (step & 7)) & 0xF; }

int32_t detuneStep(unsigned dt, unsigned keycode) {
  if ((dt & 3) == 0) return 0;
  const int32_t step = kDetune[keycode & 31][(dt & 3) - 1];
  return dt & 4 ? -step : step;
}

}  // namespace tonecap::synth
