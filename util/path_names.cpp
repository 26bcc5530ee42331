#include "util/path_names.hpp"

namespace tonecap {

std::string_view baseName(std::string_view path) {
  for (size_t i = path.size(); i-- > 0;)
    if (isSeparator(path[i])) return path.substr(i + 1);
  return path;
}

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

}  // namespace tonecap
