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

int32_t detuneStep(unsigned dt, unsigned keycode) {
  if ((dt & 3) == 0) return 0;
  const int32_t step = kDetune[keycode & 31][(dt & 3) - 1];
  return dt & 4 ? -step : step;
}

}  // namespace tonecap::synth
