/*
 * Turns names and text files in DOS or Japanese code pages into UTF-8. textAsUtf8 drops a BOM,
 * then asks validUtf8; a refusal sends the bytes through toUtf8 as Shift-JIS. fieldName cleans and
 * trims a raw field before handing it to toUtf8, which needs no iconv when the text is ASCII.
 */
#include "presets/read_bytes.hpp"

#include <iconv.h>

#include <cerrno>

namespace tonecap {
namespace {

bool asciiOnly(std::string_view s) {
  for (char c : s)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

bool validUtf8(std::span<const uint8_t> s) {
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t c = s[i];
    size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
    // 4 marks a byte that cannot start a sequence, such as 0x80; 0xC0 and 0xC1 could only encode
    // ASCII overlong.
    if (n == 4 || (n == 1 && c < 0xC2)) return false;
    // `i < s.size()` holds here, so the subtraction cannot wrap: a lead byte 0xE3 in last place
    // gives 2 > 0 and is refused.
    if (n > s.size() - i - 1) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

std::string toUtf8(std::string_view text, CodePage page) {
  if (asciiOnly(text)) return std::string(text);
  iconv_t cd = iconv_open("UTF-8", page == CodePage::ShiftJis ? "CP932" : "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::string out(text);
    for (char& c : out)
      if (static_cast<uint8_t>(c) >= 0x80) c = '?';
    return out;
  }
  std::string out;
  std::string in(text);
  char* src = in.data();
  size_t srcLeft = in.size();
  char buf[256];
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, static_cast<size_t>(dst - buf));
    // E2BIG only means `buf` is full, and the loop goes on from the moved `src`. Other errors
    // include a lead byte cut off at the end.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // A byte the code page has no character for: one '?', then go on.
      out += '?';
      ++src;
      --srcLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

std::string fieldName(std::span<const uint8_t> field, CodePage page) {
  std::string raw;
  for (uint8_t c : field) {
    if (c == 0) break;
    raw += static_cast<char>(c < 0x20 || c == 0x7F ? ' ' : c);
  }
  while (!raw.empty() && raw.back() == ' ') raw.pop_back();
  size_t lead = 0;
  while (lead < raw.size() && raw[lead] == ' ') ++lead;
  return toUtf8(std::string_view(raw).substr(lead), page);
}

std::string textAsUtf8(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (validUtf8(bytes)) return std::string(text);
  return toUtf8(text, CodePage::ShiftJis);
}

}  // namespace tonecap
