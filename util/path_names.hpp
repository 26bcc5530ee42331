#pragma once
// Names in paths: paths are UTF-8, both "/" and "\\" separate components,
// and names are compared in any ASCII letter case.
#include <string_view>

namespace tonecap {

inline bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The text after the last separator (the whole path when there is none).
std::string_view baseName(std::string_view path);

// `s` ends in `suffix` (given in lower case), in any ASCII letter case.
bool endsWithNoCase(std::string_view s, std::string_view suffix);

}  // namespace tonecap
