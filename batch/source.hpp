#pragma once
// What a run knows of one of its files besides its path.
#include <cstdint>
#include <string_view>

#include "logs/gd3.hpp"

namespace tonecap {

struct SourceInfo {
  // A member of a pack: the length of the pack's own path at the start of
  // the member's path ("in/songs.zip" of "in/songs.zip/a/b.vgz"); 0 for a
  // file of its own.
  uint32_t packLength = 0;
  Gd3Titles titles;  // the log's GD3 titles, when it has them
};

// The pack a file of the run is a member of ("in/songs.zip"); empty for a
// file of its own.
inline std::string_view packOf(std::string_view path, const SourceInfo& source) {
  return path.substr(0, source.packLength);
}

}  // namespace tonecap
