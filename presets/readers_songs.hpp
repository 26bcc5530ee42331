#pragma once
// The voice tables of driver songs: only the voices are read, nothing is
// played.
#include <cstdint>
#include <span>

#include "presets/reader.hpp"

namespace tonecap {

// X68000 MXDRV song (.mdx): Shift-JIS title, PDX name, the voice table the
// header points to (OPM).
ReadResult readMdx(std::span<const uint8_t> bytes);

// PMD compiled song (.m, .m2, .mz): the FM voice table the header points to.
ReadResult readPmdSong(std::span<const uint8_t> bytes);

}  // namespace tonecap
