#pragma once
// Hashing and comparing small fixed-size records byte for byte (patches,
// register images), eight bytes at a time, inline: they are hashed and
// compared at key-ons, where calls to memcmp and a chain of multiplies each
// waiting on the last cost more than the work.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tonecap {

// A hash of the N bytes at `b`: four independent lanes of multiply-xorshift
// over the eight-byte words, the last word zero-padded, folded at the end.
template <size_t N>
inline uint64_t hashBytes(const void* b) {
  const auto* p = static_cast<const unsigned char*>(b);
  auto mix = [](uint64_t h, uint64_t w) {
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
  };
  constexpr size_t kWords = N / 8, kTail = N % 8;
  uint64_t lane[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
  for (size_t i = 0; i < kWords; ++i) {
    uint64_t w;
    std::memcpy(&w, p + 8 * i, 8);
    lane[i % 4] = mix(lane[i % 4], w);
  }
  if constexpr (kTail != 0) {
    uint64_t w = 0;
    std::memcpy(&w, p + 8 * kWords, kTail);
    lane[kWords % 4] = mix(lane[kWords % 4], w);
  }
  return mix(mix(lane[0], lane[1]) ^ lane[2] * 0x94D049BB133111EBull, lane[3]);
}

// Whether the N bytes at `a` and `b` are equal.
template <size_t N>
inline bool sameBytes(const void* a, const void* b) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  constexpr size_t kWords = N / 8, kTail = N % 8;
  uint64_t differ = 0;
  for (size_t i = 0; i < kWords; ++i) {
    uint64_t u, v;
    std::memcpy(&u, x + 8 * i, 8);
    std::memcpy(&v, y + 8 * i, 8);
    differ |= u ^ v;
  }
  if constexpr (kTail != 0) {
    uint64_t u = 0, v = 0;
    std::memcpy(&u, x + 8 * kWords, kTail);
    std::memcpy(&v, y + 8 * kWords, kTail);
    differ |= u ^ v;
  }
  return differ == 0;
}

}  // namespace tonecap
