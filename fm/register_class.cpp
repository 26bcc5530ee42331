#include "fm/register_class.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tonecap {

// Note n sounds from half a semitone below its pitch to half a semitone
// above: kBound[k] is where note k + 1 starts, so the note is the count of
// bounds at or below hz (a search of the table, not a logarithm per key-on).
uint8_t midiNote(double hz) {
  static const std::array<double, 127> kBound = [] {
    std::array<double, 127> b{};
    for (unsigned k = 0; k < b.size(); ++k) b[k] = 440.0 * std::exp2((k + 0.5 - 69.0) / 12.0);
    return b;
  }();
  if (!(hz > 0)) return 0;
  return static_cast<uint8_t>(std::upper_bound(kBound.begin(), kBound.end(), hz) - kBound.begin());
}

}  // namespace tonecap
