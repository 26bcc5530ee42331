#include "batch/paths.hpp"

#include <cstdint>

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

bool isSupportedListItem(std::string_view path) { return isSupportedFolderEntry(baseName(path)); }

bool isSupportedFolderEntry(std::string_view name) {
  return (name.size() >= 4 && (endsWithNoCase(name, ".vgm") || endsWithNoCase(name, ".vgz"))) ||
         (name.size() >= 7 && endsWithNoCase(name, ".vgm.gz")) || isLogFileName(name);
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
