/*
 * Builds the names, dialect records and joined text that the voice writers share. A registry row
 * becomes a TextDialect, and dialectText() calls its write function for each patch that
 * leftOutReason() and the voice limit let through; the others yield a skip line instead. The
 * functions keep no state between calls.
 */
#include "presets/text.hpp"

#include <algorithm>
#include <cctype>

namespace tonecap {

std::string fullName(const TextVoice& v) {
  return std::string(v.stem) + "_" + std::string(v.tag) + std::to_string(v.group);
}

std::string plainName(const TextVoice& v, size_t maxLength) {
  std::string stem;
  for (char c : v.stem) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && (std::isalpha(u) || c == '_' || c == '-')) stem += c;
  }
  std::string group(1, '_');
  group += v.tag;
  // A negative group keeps its minus sign, the one character here that is not a digit.
  for (char d : std::to_string(v.group)) group += d == '-' ? '-' : static_cast<char>('A' + (d - '0'));
  if (stem.size() + group.size() > maxLength) {
    // The group keeps voices apart: the stem gives way, then the underscore.
    if (group.size() > maxLength) group.erase(0, 1);
    // This can only shrink the stem, as both parts together were over the limit: "Ttulo" and "_BC"
    // with maxLength 6 leave 3 bytes, giving "Ttu_BC".
    stem.resize(maxLength > group.size() ? maxLength - group.size() : 0);
    group.resize(std::min(group.size(), maxLength));
  }
  return stem + group;
}

std::string withoutChars(std::string_view s, std::string_view drop) {
  std::string out;
  for (char c : s)
    if (c != '\n' && c != '\r' && drop.find(c) == std::string_view::npos) out += c;
  return out;
}

// Reads through desc.text unchecked, so the row must have one; builtinDialects() passes only rows
// of kind Text.
TextDialect builtinDialect(const FormatSpec& desc) {
  TextDialect d;
  d.key = desc.key;
  d.label = desc.label;
  d.families = desc.families;
  d.stores = desc.stores;
  d.firstVoice = desc.text->firstVoice;
  d.lastVoice = desc.text->lastVoice;
  d.write = desc.text->write;
  d.builtin = true;
  return d;
}

std::vector<TextDialect> builtinDialects() {
  std::vector<TextDialect> list;
  for (const FormatSpec& desc : formats())
    if (desc.kind == FormatKind::Text) list.push_back(builtinDialect(desc));
  return list;
}

const TextDialect* findDialect(std::span<const TextDialect> dialects, std::string_view key) {
  for (const TextDialect& d : dialects) {
    // The sizes must match first, because this form of std::equal() takes no end for d.key.
    if (d.key.size() != key.size()) continue;
    if (std::equal(key.begin(), key.end(), d.key.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return &d;
  }
  return nullptr;
}

std::string leftOutReason(const TextDialect& d, const FmPatch& p) {
  if (!(d.families & familyBit(p.family))) return d.label + " has no " + std::string(familyName(p.family)) + " voice";
  // What remains are the fields the patch uses and the dialect cannot hold; a single one rules the
  // patch out.
  const FieldSet dropped = static_cast<FieldSet>(usedFields(p) & ~d.stores);
  if (dropped) return d.label + " has no " + fieldNames(dropped);
  return {};
}

DialectText dialectText(const TextDialect& d, std::span<const TextEntry> entries) {
  DialectText out;
  // Wider than the 16-bit lastVoice, so the count can pass 65535 and still compare as too high.
  unsigned next = d.firstVoice;
  for (const TextEntry& e : entries) {
    const CapturedPatch& c = *e.patch;
    std::string why = leftOutReason(d, c.patch);
    if (why.empty() && next > d.lastVoice) why = d.label + " numbers voices up to " + std::to_string(d.lastVoice);
    if (!why.empty()) {
      out.skipped.push_back("SKIP: " + e.label + " (" + why + ")\n");
      continue;
    }
    // The number advances only here, so skipped entries leave no gap in the numbering.
    const TextVoice v{next++, e.stem, traits(c.patch.family).tag, e.group};
    if (out.voices++) out.text += "\n";
    out.text += d.write(c, v);
  }
  return out;
}

}  // namespace tonecap
