#include "fm/register_class.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>

namespace tonecap {

// Note n sounds from half a semitone below its pitch to half a semitone
// above: kBound[k] is where note k + 1 starts, so the note is the count of
// bounds at or below hz (a search of the table, not a logarithm per key-on).
// A tune keys the same few pitches over and over, so each thread keeps the
// notes of the pitches it met last, by the pitch's bits: a key-on of one of
// them costs a load and a compare instead of the search's seven
// unpredictable branches.
uint8_t midiNote(double hz) {
  static const std::array<double, 127> kBound = [] {
    std::array<double, 127> b{};
    for (unsigned k = 0; k < b.size(); ++k) b[k] = 440.0 * std::exp2((k + 0.5 - 69.0) / 12.0);
    return b;
  }();
  if (!(hz > 0)) return 0;
  struct Memo {
    uint64_t bits;  // the pitch's bits; 0 (no positive pitch) while empty
    uint8_t note;
  };
  thread_local std::array<Memo, 512> memo{};
  uint64_t bits;
  std::memcpy(&bits, &hz, sizeof bits);
  Memo& m = memo[(bits * 0x9E3779B97F4A7C15ull) >> 55];
  if (m.bits != bits) {
    m.bits = bits;
    m.note = static_cast<uint8_t>(std::upper_bound(kBound.begin(), kBound.end(), hz) - kBound.begin());
  }
  return m.note;
}

}  // namespace tonecap
