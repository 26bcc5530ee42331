#pragma once
// What the instrument readers share: a bounds-checked cursor over a file's
// bytes, the checks of one-value-per-byte fields, and names as UTF-8.
//
// Nothing a file says about sizes or counts is taken before it is checked
// against the bytes that are there; the first fault found is the reason the
// file is refused ("entry 3: alg 9 out of range 0-7").
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "presets/reader.hpp"

namespace tonecap::rd {

inline ReadResult refused(std::string why) {
  ReadResult r;
  r.error = std::move(why);
  return r;
}

// `bytes` begins with `magic` (its bytes as written, a zero byte included
// when the view holds one).
inline bool startsWith(std::span<const uint8_t> bytes, std::string_view magic, size_t at = 0) {
  return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// A read position that never passes the end: a read past it sets `short_`
// and yields zeros; the reader checks `ok()` (or `need`) before it trusts
// what it read.
class Cursor {
public:
  explicit Cursor(std::span<const uint8_t> bytes, size_t pos = 0) : b_(bytes), pos_(pos) {}

  size_t pos() const { return pos_; }
  size_t left() const { return pos_ <= b_.size() ? b_.size() - pos_ : 0; }
  bool ok() const { return !short_; }
  // `n` more bytes are there, and no read before ran short.
  bool has(uint64_t n) const { return !short_ && n <= left(); }
  bool need(uint64_t n) {
    if (!has(n)) short_ = true;
    return !short_;
  }
  void seek(size_t pos) {
    if (pos > b_.size()) short_ = true;
    pos_ = std::min(pos, b_.size());
  }
  void skip(uint64_t n) {
    if (!need(n)) return;
    pos_ += static_cast<size_t>(n);
  }
  uint8_t u8() { return need(1) ? b_[pos_++] : 0; }
  uint16_t le16() {
    if (!need(2)) return 0;
    const uint16_t v = static_cast<uint16_t>(b_[pos_] | b_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  uint16_t be16() {
    if (!need(2)) return 0;
    const uint16_t v = static_cast<uint16_t>(b_[pos_] << 8 | b_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  uint32_t le32() {
    if (!need(4)) return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | b_[pos_ + static_cast<size_t>(i)];
    pos_ += 4;
    return v;
  }
  // The next `n` bytes (empty, and the cursor short, when they are not all there).
  std::span<const uint8_t> take(uint64_t n) {
    if (!need(n)) return {};
    const auto s = b_.subspan(pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return s;
  }

private:
  std::span<const uint8_t> b_;
  size_t pos_;
  bool short_ = false;
};

// Range checks of values stored one to a byte: the first value out of its
// field's range is kept as the fault.
class FieldCheck {
public:
  // `where`: what comes before the field's name in the reason ("entry 3: ",
  // "operator 2 "), may be empty.
  uint8_t operator()(uint8_t v, unsigned max, std::string_view field, std::string_view where = {}) {
    if (v > max && error_.empty())
      error_ = std::string(where) + std::string(field) + " " + std::to_string(v) + " out of range 0-" +
               std::to_string(max);
    return v;
  }
  // A value that the chip's register takes `max` (2^n - 1) bits of: one out
  // of range is cut to those bits, as the chip would, and said in `notes`.
  uint8_t masked(uint8_t v, unsigned max, std::string_view field, std::string_view where = {}) {
    if (v <= max) return v;
    const auto cut = static_cast<uint8_t>(v & max);
    notes.push_back(std::string(where) + std::string(field) + " " + std::to_string(v) + " out of range 0-" +
                    std::to_string(max) + ", taken as " + std::to_string(cut));
    return cut;
  }
  std::vector<std::string> notes;
  void fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
  }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

private:
  std::string error_;
};

// Whether `s` is valid UTF-8 (no overlong forms, no surrogates).
inline bool isUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n = 0;
    uint32_t cp = 0, least = 0;
    if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1Fu, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0Fu, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<uint8_t>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3Fu);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// A name as a file stores it: up to the first zero byte, trailing spaces
// dropped, control characters as spaces; bytes that are not UTF-8 taken as
// Latin-1 (the code page of the DOS and Windows editors that wrote most of
// these files keeps its letters there).
inline std::string nameText(std::span<const uint8_t> field) {
  const auto end = std::find(field.begin(), field.end(), uint8_t{0});
  std::string raw(field.begin(), end);
  for (char& c : raw)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = ' ';
  raw.erase(raw.find_last_not_of(' ') + 1);
  if (isUtf8(raw)) return raw;
  std::string out;
  for (char c : raw) {
    const auto u = static_cast<uint8_t>(c);
    if (u < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | u >> 6);
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}
inline std::string nameText(std::span<const uint8_t> bytes, size_t at, size_t size) {
  return at + size <= bytes.size() ? nameText(bytes.subspan(at, size)) : std::string();
}

// "v2": a version as the log tells it (appended to a string made first:
// GCC 12 warns, wrongly, of `"v" + std::to_string(n)` at -O3).
inline std::string versionText(std::string_view number) {
  std::string text("v");
  text += number;
  return text;
}
inline std::string versionText(unsigned number) { return versionText(std::to_string(number)); }

// "entry 12: " for the reasons of a bank's entry.
inline std::string entryWhere(size_t entry) { return "entry " + std::to_string(entry) + ": "; }

}  // namespace tonecap::rd
