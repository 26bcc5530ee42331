#include "batch/paths.hpp"

#include <cstdint>

#include "adlib/adplug_extensions.hpp"
#include "presets/name_field.hpp"

namespace tonecap {

std::string_view baseName(std::string_view path) {
  for (size_t i = path.size(); i-- > 0;)
    if (isSeparator(path[i])) return path.substr(i + 1);
  return path;
}

namespace {
// `suffix` in lower case.
bool endsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  s = s.substr(s.size() - suffix.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char a = s[i], b = suffix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}
}  // namespace

bool isLogFileName(std::string_view name) { return endsWithNoCase(name, ".s98") || endsWithNoCase(name, ".gym"); }

bool isPackedName(std::string_view name) { return endsWithNoCase(name, ".vgz") || endsWithNoCase(name, ".gz"); }

bool isAdlibFileName(std::string_view name) {
  const adlib::AdplugExtension* e = adlib::findAdplugExtension(baseName(name));
  return e && e->ext != ".vgm" && e->ext != ".vgz";
}

namespace {
// The length of the pack extension `name` ends in ("." included), or 0.
size_t packExtension(std::string_view name) {
  for (std::string_view ext : {".tar.gz", ".zip", ".7z", ".tar"})
    if (name.size() > ext.size() && endsWithNoCase(name, ext) && !isSeparator(name[name.size() - ext.size() - 1]))
      return ext.size();
  return 0;
}
}  // namespace

bool isPackName(std::string_view name) { return packExtension(name) != 0; }

bool isSupportedListItem(std::string_view path) { return isSupportedFolderEntry(baseName(path)); }

bool isLogFolderEntry(std::string_view name) {
  return (name.size() >= 4 && (endsWithNoCase(name, ".vgm") || endsWithNoCase(name, ".vgz"))) ||
         (name.size() >= 7 && endsWithNoCase(name, ".vgm.gz")) || isLogFileName(name);
}

bool isSupportedFolderEntry(std::string_view name) {
  return isLogFolderEntry(name) || isAdlibFileName(name) || isPackName(name);
}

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
  out.erase(out.find_last_not_of(" .") + 1);
  out.resize(utf8Prefix(out, maxBytes).size());
  // The cut may have left a space or a dot at the end.
  out.erase(out.find_last_not_of(" .") + 1);
  return out;
}

std::string joinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || !isSeparator(path.back())) path += '/';
  path += name;
  return path;
}

std::string_view withoutExtension(std::string_view path) {
  for (size_t i = path.size(); i-- > 0;) {
    if (isSeparator(path[i])) break;
    if (path[i] == '.') return path.substr(0, i);
  }
  return path;
}

std::string masterBasePath(std::string_view sourcePath, std::string_view familyTag, int32_t group) {
  return std::string(withoutExtension(sourcePath)) + "_" + std::string(familyTag) + std::to_string(group);
}

}  // namespace tonecap
