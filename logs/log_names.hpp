#pragma once
// What the log readers' files are named: the rules a folder walk and a
// pack's member list share. Names are compared in any ASCII letter case.
#include <string_view>

#include "util/path_names.hpp"

namespace tonecap {

// A name that ends in .s98 or .gym, in any ASCII letter case.
bool isLogFileName(std::string_view name);

// A log named as a folder walk lists it: a name that ends in .vgm or .vgz
// (at least 4 characters), .vgm.gz (at least 7), .s98 or .gym, in any ASCII
// letter case. The members of a pack that are walked are those named so.
bool isLogFolderEntry(std::string_view name);

}  // namespace tonecap
