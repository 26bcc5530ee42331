#include "synth/lfo.hpp"

namespace tonecap::synth {

WaveLfo::WaveLfo() {
  for (unsigned i = 0; i < 256; ++i) {
    const bool secondHalf = i & 0x80;
    am_[0][i] = static_cast<uint8_t>(255 - i);
    pm_[0][i] = static_cast<int8_t>(static_cast<uint8_t>(i));
    am_[1][i] = secondHalf ? 0 : 255;
    pm_[1][i] = secondHalf ? int8_t{-128} : int8_t{127};
    // The triangle rises over the second half and falls over the first;
    // the PM triangle is the AM one shifted a quarter and signed.
    const auto tri = static_cast<uint8_t>(secondHalf ? i << 1 : (255 - i) << 1);
    am_[2][i] = tri;
    pm_[2][i] = static_cast<int8_t>(i & 0x40 ? tri : static_cast<uint8_t>(~tri));
  }
}

}  // namespace tonecap::synth
