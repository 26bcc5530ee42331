#pragma once
// The tables every Yamaha FM operator reads, as the chips hold them in ROM
// (the same on OPN, OPM, OPL and OPLL):
//
//   sine      a quarter period of |sin| as an attenuation: 256 entries of
//             round(-log2(sin((i + 0.5) pi / 512)) x 256), 4.8 fixed point;
//             the other quarters mirror it, the second half is negative
//   power     the exponent: 256 entries of round(2^(i / 256) x 1024), a
//             10-bit mantissa with its leading one; a 5.8 attenuation a
//             becomes power[255 - (a & 255)] >> (a >> 8), 13 bits
//   increment the envelope's steps: for each of the 64 rates, what it adds
//             on eight successive updates
//   detune    the phase step a detune code adds, by the 5-bit key code
//
// Built once and shared by every engine and thread.
#include <array>
#include <cstdint>

namespace tonecap::synth {

struct Tables {
  // A full period of 1024 phases: the attenuation of |sin| (4.8), bit 15
  // set where the sine is negative.
  std::array<uint16_t, 1024> sine;
  // 5.8 attenuation's fraction to the linear level, pre-shifted by 2 so that
  // the result is 13 bits (8168 at 0 dB): power[a & 255] >> (a >> 8).
  std::array<uint16_t, 256> power;
};
const Tables& tables();

// The 13-bit linear level of a 5.8 attenuation (0 from 0x1A00 up).
inline uint32_t attenuationToLevel(const Tables& t, uint32_t attenuation) {
  return attenuation >= 0x1A00 ? 0 : t.power[attenuation & 0xFF] >> (attenuation >> 8);
}

// The envelope's attenuation step for `rate` (0-63) on update `step` (0-7)
// of its cycle of eight. Rates 0-1 never move; 2-47 repeat four patterns
// of zeros and ones (rate & 3 a quarter step apart, the rate's top bits
// choosing how often it updates); 48 and up step by 1 to 8 on every update.
// The table holds one nibble per update, the first in the lowest bits; the
// preview's envelope model reads it too.
inline constexpr uint32_t kEgIncrements[64] = {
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
inline uint32_t egIncrement(unsigned rate, unsigned step) { return kEgIncrements[rate & 63] >> (4 * (step & 7)) & 0xF; }

// The detune (OPN DT, OPM DT1) added to the phase step: code 0-7 (bit 2
// the sign, 0 and 4 none), at the 5-bit key code.
int32_t detuneStep(unsigned dt, unsigned keycode);

}  // namespace tonecap::synth
