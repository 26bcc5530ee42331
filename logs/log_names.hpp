#pragma once
// What the log readers' files are named: the rules a folder walk and a
// pack's member list share. Names are compared in any ASCII letter case.
#include <string_view>

namespace tonecap {

// Paths are UTF-8; both "/" and "\\" separate components.
inline bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The text after the last separator (the whole path when there is none).
std::string_view baseName(std::string_view path);

// `s` ends in `suffix` (given in lower case), in any ASCII letter case.
bool endsWithNoCase(std::string_view s, std::string_view suffix);

// A name that ends in .s98 or .gym, in any ASCII letter case.
bool isLogFileName(std::string_view name);

// A log named as a folder walk lists it: a name that ends in .vgm or .vgz
// (at least 4 characters), .vgm.gz (at least 7), .s98 or .gym, in any ASCII
// letter case. The members of a pack that are walked are those named so.
bool isLogFolderEntry(std::string_view name);

}  // namespace tonecap
