#pragma once
// The low-frequency oscillator of the OPM (and of the chips built on it):
// a 30-bit counter stepped every sample by the frequency byte LFRQ read as
// a 4.4 float with a hidden leading one, (16 + LFRQ & 15) << (LFRQ >> 4),
// whose top 8 bits index one of four waveforms:
//
//   wf  wave      AM (0-255, attenuation)      PM (-128..127)
//   0   sawtooth  falls 255 -> 0               rises 0 -> 127, -128 -> -1
//   1   square    255, then 0                  127, then -128
//   2   triangle  254 -> 0 -> 254              0 -> 127 -> 0 -> -128 -> 0
//   3   noise     a byte of the noise register held for each step
//
// At 3.579545 MHz (55930 Hz samples) LFRQ 0 is 0.0008 Hz and 0xFF 52.9 Hz.
// AMD and PMD (0-127) scale the two outputs: am x AMD >> 7, pm x PMD >> 7.
#include <array>
#include <cstdint>

namespace tonecap::synth {

class WaveLfo {
public:
  WaveLfo();

  // One sample: steps the counter at `lfrq` (held at 0 while `reset`),
  // and reads the wave `wf` scaled by the depths. `noiseByte` is the
  // noise register's top byte, which wave 3 latches for the next step.
  void clock(uint8_t lfrq, bool reset, unsigned wf, uint8_t amd, uint8_t pmd, uint8_t noiseByte) {
    counter_ = reset ? 0 : (counter_ + ((0x10u | (lfrq & 0x0Fu)) << (lfrq >> 4))) & 0x3FFFFFFF;
    const unsigned index = counter_ >> 22;
    noise_[(index + 1) & 0xFF] = noiseByte;
    if ((amd | pmd) == 0) {
      am_out_ = 0, pm_out_ = 0;
      return;
    }
    uint8_t am;
    int8_t pm;
    if ((wf & 3) == 3) {
      am = noise_[index];
      pm = static_cast<int8_t>(noise_[index]);
    } else {
      am = am_[wf & 3][index];
      pm = pm_[wf & 3][index];
    }
    am_out_ = static_cast<uint32_t>(am * amd) >> 7;
    pm_out_ = (int32_t{pm} * pmd) >> 7;
  }

  uint32_t am() const { return am_out_; }  // 0-253, an attenuation in envelope steps
  int32_t pm() const { return pm_out_; }   // -128..126
  uint32_t position() const { return counter_ >> 22; }

private:
  std::array<std::array<uint8_t, 256>, 3> am_{};
  std::array<std::array<int8_t, 256>, 3> pm_{};
  std::array<uint8_t, 256> noise_{};
  uint32_t counter_ = 0, am_out_ = 0;
  int32_t pm_out_ = 0;
};

}  // namespace tonecap::synth
