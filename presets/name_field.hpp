#pragma once
// Instrument names in fixed-size fields.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tonecap {

// The longest prefix of `name` of at most `maxBytes` bytes that ends on a
// UTF-8 character boundary: a multi-byte character that does not fit whole
// is left out whole. Bytes that are not UTF-8 (a run of more continuation
// bytes than a character has) are cut where the field ends.
constexpr std::string_view utf8Prefix(std::string_view name, size_t maxBytes) {
  if (name.size() <= maxBytes) return name;
  auto continues = [&](size_t i) { return (static_cast<uint8_t>(name[i]) & 0xC0) == 0x80; };
  // name[n] is the first byte left out; while it continues a sequence, the
  // character it belongs to started inside the prefix, at most 3 bytes back.
  size_t n = maxBytes;
  for (int back = 0; back < 3 && n > 0 && continues(n); ++back) --n;
  return name.substr(0, continues(n) ? maxBytes : n);
}

// Copies `name` into a zero-filled field of `size` bytes that the readers
// take as a zero-terminated string: at most size - 1 bytes of it.
inline void putNameField(uint8_t* field, size_t size, std::string_view name) {
  const std::string_view kept = utf8Prefix(name, size - 1);
  std::fill_n(field, size, uint8_t{0});
  std::copy(kept.begin(), kept.end(), field);
}

}  // namespace tonecap
