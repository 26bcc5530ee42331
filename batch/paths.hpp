#pragma once
// Path rules of the input and dump runs. Paths are UTF-8; both "/" and "\"
// separate components, and nothing is normalised.
#include <cstdint>
#include <string>
#include <string_view>

namespace tonecap {

inline bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The text after the last separator (the whole path when there is none).
std::string_view baseName(std::string_view path);

// A name that ends in .s98 or .gym, in any ASCII letter case.
bool isLogFileName(std::string_view name);
// Named like gzip data (.vgz, .gz), any letter case.
bool isPackedName(std::string_view name);

// A folder entry is walked when it ends in .vgm or .vgz (at least 4
// characters), .vgm.gz (at least 7), .s98 or .gym, in any ASCII letter case.
bool isSupportedFolderEntry(std::string_view name);

// A list item (a file named on its own) is walked by the same rule, applied
// to its last component: `data.VGM` named directly is taken as it is in a
// folder.
bool isSupportedListItem(std::string_view path);

// `folder` joined with `name`: "/" between them unless `folder` already ends
// in a separator.
std::string joinPath(std::string_view folder, std::string_view name);

// The path without its extension: cut at the last "." after the last
// separator; a path without such a dot stays whole.
std::string_view withoutExtension(std::string_view path);

// The base path of a master: the source path without its extension, "_",
// the family's tag ("" for OPN, "opm" for OPM) and the group number.
std::string masterBasePath(std::string_view sourcePath, std::string_view familyTag, int32_t group);

}  // namespace tonecap
