/*
 * Splits source text into lines, pulls integers out of it and stores them in FM operators and
 * patches. Line views point into the caller's text, which must outlive them. The patch step checks
 * alg and fb, then passes each row of values to the operator step; both return an empty string on
 * success and a reason otherwise.
 */
#include "presets/mml_scan.hpp"

#include "presets/text.hpp"

namespace tonecap {

std::vector<TextLine> splitLines(std::string_view text) {
  std::vector<TextLine> lines;
  unsigned number = 1;
  size_t start = 0;
  // Runs one step past the end to push the last line too; empty text gives one empty line.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back({number++, text.substr(start, i - start)});
    // CR LF counts as one break, or line numbers would run ahead.
    if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return lines;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

void collectNumbers(std::string_view s, std::vector<int>& out, bool hex) {
  for (size_t i = 0; i < s.size();) {
    const auto digit = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
    const auto hexDigit = [&](size_t k) {
      return k < s.size() && (digit(k) || (s[k] >= 'a' && s[k] <= 'f') || (s[k] >= 'A' && s[k] <= 'F'));
    };
    if (hex && s[i] == '$' && hexDigit(i + 1)) {
      long v = 0;
      // Stops growing at 0x10000 so v cannot overflow; the digits left are skipped, not read as a
      // new number. "$1F" gives 1 * 16 + 15 = 31.
      for (++i; hexDigit(i) && v < 0x10000; ++i) v = v * 16 + (digit(i) ? s[i] - '0' : (s[i] | 0x20) - 'a' + 10);
      while (hexDigit(i)) ++i;
      out.push_back(static_cast<int>(v));
      continue;
    }
    // A '-' is a sign even right after a digit: "3-2" gives 3 and -2.
    const bool negative = s[i] == '-' && digit(i + 1);
    if (!negative && !digit(i)) {
      ++i;
      continue;
    }
    if (negative) ++i;
    long v = 0;
    // Digits past the cap are consumed but dropped: 1234567 gives 123456.
    for (; digit(i); ++i)
      if (v < 100000) v = v * 10 + (s[i] - '0');
    out.push_back(static_cast<int>(negative ? -v : v));
  }
}

std::string fillOperator(FmOperator& o, std::span<const OpField> fields, std::span<const int> values) {
  struct Range {
    const char* name;
    int low, high;
  };
  // Indexed by OpField's value, so the rows must keep the enum's order.
  static constexpr Range kRange[] = {{"ar", 0, 31}, {"dr", 0, 31}, {"sr", 0, 31}, {"rr", 0, 15},
                                     {"sl", 0, 15}, {"tl", 0, 127}, {"ks", 0, 3},  {"ml", 0, 15},
                                     {"dt", -3, 7}, {"dt2", 0, 3},  {"am", 0, 1},  {"ssg-eg", 0, 15}};
  for (size_t k = 0; k < fields.size() && k < values.size(); ++k) {
    const Range& r = kRange[static_cast<unsigned>(fields[k])];
    const int v = values[k];
    if (v < r.low || v > r.high)
      return std::string(r.name) + " " + std::to_string(v) + " is outside " + std::to_string(r.low) + "-" +
             std::to_string(r.high);
    const auto u = static_cast<uint8_t>(v);
    switch (fields[k]) {
      case OpField::AR: o.ar = u; break;
      case OpField::DR: o.d1r = u; break;
      case OpField::SR: o.d2r = u; break;
      case OpField::RR: o.rr = u; break;
      case OpField::SL: o.d1l = u; break;
      case OpField::TL: o.tl = u; break;
      case OpField::KS: o.rs = u; break;
      case OpField::ML: o.mul = u; break;
      // Negative steps become codes 5-7: -1 gives 4 + 1 = 5, -3 gives 7.
      case OpField::DT: o.dt = static_cast<uint8_t>(v < 0 ? 4 - v : v); break;
      case OpField::DT2: o.dt2 = u; break;
      case OpField::AM: o.am = u; break;
      case OpField::SSG: o.ssg_eg = u; break;
    }
  }
  return {};
}

std::string fillPatch(FmPatch& p, Family family, std::span<const OpField> fields, std::span<const int> values,
                      size_t first, int alg, int fb) {
  // Clears earlier contents; after an error the patch may be partly filled.
  p = FmPatch{};
  p.family = family;
  p.ops = 4;
  if (alg < 0 || alg > 7) return "alg " + std::to_string(alg) + " is outside 0-7";
  if (fb < 0 || fb > 7) return "fb " + std::to_string(fb) + " is outside 0-7";
  p.alg = static_cast<uint8_t>(alg);
  p.fb = static_cast<uint8_t>(fb);
  // The caller must ensure `values` holds first + 4 * fields.size() numbers, as subspan does not
  // promise a check. With first 4 and 11 fields, the third row starts at 4 + 2 * 11 = 26.
  for (unsigned k = 0; k < 4; ++k) {
    const std::string why =
        fillOperator(p.op[kOperatorSlots[k]], fields, values.subspan(first + k * fields.size(), fields.size()));
    if (!why.empty()) return "operator " + std::to_string(k + 1) + ": " + why;
  }
  return {};
}

std::string definitionNote(unsigned line, std::string_view voice, std::string_view why) {
  return "line " + std::to_string(line) + ": " + std::string(voice) + ": " + std::string(why);
}

}  // namespace tonecap
