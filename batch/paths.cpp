/*
 * Turns paths and names into the forms a run walks, prints and writes, working on bytes with no
 * file access. Names are tested by their endings, and paths are cut or joined at separators. Free
 * text and pack member names are cleaned first and then cut to a byte limit, since cleaning can
 * change their length. Functions that return a string_view give a piece of their argument, which
 * must outlive it.
 */
#include "batch/paths.hpp"

#include <cstdint>

#include "presets/name_field.hpp"

namespace tonecap {

bool isPackedName(std::string_view name) { return endsWithNoCase(name, ".vgz") || endsWithNoCase(name, ".gz"); }

bool isSupportedListItem(std::string_view path) { return isSupportedFolderEntry(baseName(path)); }

std::string_view packStem(std::string_view path) { return path.substr(0, path.size() - packExtension(path)); }

std::string safeFileName(std::string_view text, size_t maxBytes) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool refused = u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
    out += refused ? '_' : c;
  }
  const size_t first = out.find_first_not_of(" .");
  if (first == std::string::npos) return {};
  out.erase(0, first);
  // The first byte is now neither space nor dot, so the search finds one: " ..a?b. " ends as
  // "a_b".
  out.erase(out.find_last_not_of(" .") + 1);
  out.resize(utf8Prefix(out, maxBytes).size());
  // The cut may have left a space or a dot at the end.
  out.erase(out.find_last_not_of(" .") + 1);
  return out;
}

namespace {

// The component cleaned (see cleanMemberName), before any cut.
void appendCleanComponent(std::string& out, std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      out += b < 0x20 || b == 0x7F ? '_' : static_cast<char>(b);
      ++i;
      continue;
    }
    // C0, C1 and F5 to FF begin no valid character and get length 0.
    const size_t len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    uint32_t cp = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    bool ok = len != 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<uint8_t>(s[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = cp << 6 | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF go: E0 80 AF decodes to 0x2F, below
    // 0x800.
    ok = ok && !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
         !(cp >= 0xD800 && cp < 0xE000);
    if (!ok) {
      out += "\xEF\xBF\xBD";  // U+FFFD for the byte that starts no character
      // Only one byte is skipped, so the next is judged afresh: E2 82 41 gives two U+FFFD, then
      // "A".
      ++i;
      continue;
    }
    if (cp < 0xA0) {
      out += '_';  // a C1 control
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
}

}  // namespace

std::string cleanMemberName(std::string_view name, size_t maxComponent) {
  std::string out;
  out.reserve(name.size());
  size_t start = 0;
  while (true) {
    size_t end = start;
    while (end < name.size() && !isSeparator(name[end])) ++end;
    std::string part;
    appendCleanComponent(part, name.substr(start, end - start));
    if (part.size() > maxComponent) {
      // The stem is cut; a short extension stays, as it tells the format.
      const size_t dot = part.rfind('.');
      // The extension, dot included, must be shorter than the limit, or the subtraction below
      // could wrap. With limit 200, ".vgm" leaves 196 bytes for the stem.
      const std::string ext =
          dot != std::string::npos && part.size() - dot <= 16 && part.size() - dot < maxComponent ? part.substr(dot) : "";
      part = std::string(utf8Prefix(part.substr(0, part.size() - ext.size()), maxComponent - ext.size())) + ext;
    }
    out += part;
    // Tested before the separator is copied, so "a/" keeps its slash and ends on an empty
    // component.
    if (end == name.size()) break;
    out += name[end];
    start = end + 1;
  }
  return out;
}

std::string joinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // back() needs a non-empty string; an empty folder gives "/name".
  if (path.empty() || !isSeparator(path.back())) path += '/';
  path += name;
  return path;
}

std::string_view withoutExtension(std::string_view path) {
  for (size_t i = path.size(); i-- > 0;) {
    // Stops dots in folder names from counting: "a.b/c" stays whole.
    if (isSeparator(path[i])) break;
    if (path[i] == '.') return path.substr(0, i);
  }
  return path;
}

// "in/song.vgm" with "opm" and 2 gives "in/song_opm2".
std::string masterBasePath(std::string_view sourcePath, std::string_view familyTag, int32_t group) {
  const std::string_view stem = withoutExtension(sourcePath);
  const std::string number = std::to_string(group);
  std::string path;
  path.reserve(stem.size() + 1 + familyTag.size() + number.size());
  path.append(stem).append("_").append(familyTag).append(number);
  return path;
}

}  // namespace tonecap
