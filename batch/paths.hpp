#pragma once
// Path rules of the input and dump runs. Paths are UTF-8; both "/" and "\"
// separate components, and nothing is normalised.
#include <cstdint>
#include <string>
#include <string_view>

#include "logs/log_names.hpp"
#include "packs/walk_names.hpp"

namespace tonecap {

// Named like gzip data (.vgz, .gz), any letter case.
bool isPackedName(std::string_view name);

// A list item (a file named on its own) is walked by the same rule, applied
// to its last component: `data.VGM` named directly is taken as it is in a
// folder.
bool isSupportedListItem(std::string_view path);

// The path of a pack without its pack extension ("in/songs" of
// "in/songs.tar.gz"): the folder that takes the presets of its members.
std::string_view packStem(std::string_view path);

// `folder` joined with `name`: "/" between them unless `folder` already ends
// in a separator.
std::string joinPath(std::string_view folder, std::string_view name);

// The path without its extension: cut at the last "." after the last
// separator; a path without such a dot stays whole.
std::string_view withoutExtension(std::string_view path);

// `text` as one component of a file name: "/", "\\", the characters some
// file systems refuse (: * ? " < > |) and control characters become "_",
// leading and trailing spaces and dots go, and what is left is cut to
// `maxBytes` on a UTF-8 character boundary. Empty when nothing is left.
std::string safeFileName(std::string_view text, size_t maxBytes = 200);

// A member name from a pack as the run prints it and names files after it:
// bytes that are not UTF-8 become U+FFFD, control characters (C0, DEL and
// C1, the terminal's escapes among them) "_", and a component longer than
// `maxComponent` bytes is cut on a UTF-8 character boundary, its extension
// kept, so that the presets named after it fit a file name.
std::string cleanMemberName(std::string_view name, size_t maxComponent = 200);

// The base path of a master: the source path without its extension, "_",
// the family's tag ("" for OPN, "opm" for OPM) and the group number.
std::string masterBasePath(std::string_view sourcePath, std::string_view familyTag, int32_t group);

}  // namespace tonecap
