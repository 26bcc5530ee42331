#pragma once
// The OPM engine (YM2151, YM2164): eight four-operator channels at clock /
// 64 (55930 Hz at 3.579545 MHz), one register port.
//
//   reg        bit  7    6    5    4    3    2    1    0
//   0x01            [           test: bit 1 holds the LFO at 0          ]
//   0x08            -    [ C2   M2   C1   M1 ]   [  channel   ]   key on
//   0x0F            ne   -    -    [          nfrq          ]       noise (channel 8's C2)
//   0x18            [                 lfrq                  ]       LFO frequency
//   0x19            0    [            amd                   ]
//   0x19            1    [            pmd                   ]
//   0x1B            CT2  CT1  -    -    -    -    [  wf   ]
//   0x20+ch         R    L    [     fb     ]  [    con     ]
//   0x28+ch         -    [ octave ]  [      note code      ]       KC (codes 3, 7, 11, 15 unused)
//   0x30+ch         [          kf (1/64 semitone)     ]  -    -
//   0x38+ch         -    [   pms    ]  -    -    [  ams  ]
//   0x40+slot       -    [  dt1   ]  [         mul         ]
//   0x60+slot       -    [                tl               ]
//   0x80+slot       [ ks  ]   -    [           ar          ]
//   0xA0+slot       ame  -    -    [           d1r         ]
//   0xC0+slot       [ dt2 ]   -    [           d2r         ]
//   0xE0+slot       [      d1l      ]  [         rr        ]
//
// slot = 8 x s + ch with s = 0 M1, 1 M2, 2 C1, 3 C2; the algorithm chains
// them M1, C1, M2, C2 (O1-O4 of synth/fm_core.hpp).
//
// Pitch: KC and KF, with DT2 (+600, +781, +950 cents as 384, 500 and 608
// 64ths of a semitone) and the LFO's PM added in that key-code space, look
// up the chip's step table (12 notes x 64 fractions at octave 7, halved
// per octave below), then DT1 and MUL apply as on OPN. PMS scales PM by
// 1/32, 1/16, 1/8, 1/4, 1/2, 2 and 4 (the manual's 5 to 700 cents), AMS
// the AM by 1, 2 and 4 (AME per operator).
//
// Output: the channels' sum on L and R, held to 16 bits and cut to the
// YM3012 DAC's 10-bit mantissa.
#include <array>
#include <cstdint>

#include "synth/chip_synth.hpp"
#include "synth/fm_core.hpp"
#include "synth/lfo.hpp"

namespace tonecap::synth {

// The phase step (a 10.10 phase per sample) of a 13-bit block and key
// (octave, note code, kf: KC << 6 | KF) moved by `delta` 64ths of a
// semitone, with MUL 1 and no DT1.
uint32_t opmKeyStep(uint32_t blockFreq, int32_t delta);

class OpmTraits {
public:
  static constexpr unsigned kChannels = 8;
  static constexpr unsigned kEgDivider = 3;

  bool write(unsigned reg, uint8_t value, unsigned& channel, unsigned& keys);
  void cache(unsigned ch, unsigned op, OperatorCache& c) const;
  uint32_t phaseStep(unsigned ch, unsigned op, const OperatorCache& c, int32_t pm) const;

  void clockLfo() {
    // The noise register is a 17-bit shift register stepped twice a
    // sample; its output bit is taken when a counter passes the noise
    // frequency (nfrq 31 every step, 0 every 32nd).
    const uint32_t period = (regs_[0x0F] & 31u) ^ 31u;
    for (int rep = 0; rep < 2; ++rep) {
      noiseLfsr_ = noiseLfsr_ << 1 | ((noiseLfsr_ >> 17 ^ noiseLfsr_ >> 14 ^ 1) & 1);
      if (noiseCounter_++ >= period) noiseCounter_ = 0, noiseState_ = noiseLfsr_ >> 17 & 1;
    }
    lfo_.clock(regs_[0x18], regs_[0x01] & 2, regs_[0x1B] & 3, regs_[0x19], pmd_, static_cast<uint8_t>(noiseLfsr_ >> 17));
  }
  int32_t pm() const { return lfo_.pm(); }
  uint32_t amOffset(unsigned ch) const {
    const unsigned ams = regs_[0x38 + ch] & 3;
    return ams ? lfo_.am() << (ams - 1) : 0;
  }
  unsigned algorithm(unsigned ch) const { return regs_[0x20 + ch] & 7; }
  unsigned feedback(unsigned ch) const { return regs_[0x20 + ch] >> 3 & 7; }
  unsigned outputs(unsigned ch) const { return regs_[0x20 + ch] >> 6; }
  bool noise(unsigned ch) const { return ch == 7 && (regs_[0x0F] & 0x80); }
  bool noiseSign() const { return noiseState_; }
  const WaveLfo& lfo() const { return lfo_; }

private:
  // The register offset of operator `op` (O1-O4) of channel `ch`.
  static unsigned slot(unsigned ch, unsigned op) {
    constexpr unsigned kSlotOf[4] = {0, 2, 1, 3};  // M1, C1, M2, C2
    return 8 * kSlotOf[op] + ch;
  }

  std::array<uint8_t, 0x100> regs_{};
  uint8_t pmd_ = 0;
  WaveLfo lfo_;
  uint32_t noiseLfsr_ = 1, noiseCounter_ = 0;
  bool noiseState_ = false;
};

class Opm final : public ChipSynth {
public:
  explicit Opm(ChipType type = ChipType::YM2151, uint32_t clock = 3579545) : ChipSynth(type, clock) {}

  void write(uint8_t port, uint8_t reg, uint8_t value) override;
  void generate(int32_t* stereo, size_t frames) override;
  bool silent() const override { return core_.silent(); }

  const FmCore<OpmTraits>& core() const { return core_; }

private:
  FmCore<OpmTraits> core_;
};

// The YM3012's cut: a sample in 16-bit range kept to a 10-bit signed
// mantissa (3-bit exponent), the low bits dropped toward minus infinity.
int32_t ym3012(int32_t sample);

}  // namespace tonecap::synth
