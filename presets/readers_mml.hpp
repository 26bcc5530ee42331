#pragma once
// Voice definitions read from MML sources, in the dialects the project
// writes (presets/text_*.cpp): PMD, MUCOM88, FMP7, mml2vgm, MXDRV and
// NRTDRV. The text may be UTF-8 (with or without a BOM) or Shift-JIS, with
// LF or CR LF breaks; comments and the song's parts are skipped. A
// definition that does not parse is named in the notes with its line.
#include <cstdint>
#include <span>

#include "presets/reader.hpp"

namespace tonecap {

ReadResult readPmdMml(std::span<const uint8_t> bytes);      // "@n alg fb = name", 4 x 10 numbers
ReadResult readMucomMml(std::span<const uint8_t> bytes);    // "@n:{ fb, al ... ,"name"}"
ReadResult readFmp7Mml(std::span<const uint8_t> bytes);     // "'@ FA n" / "'@ FC n"
ReadResult readMml2vgmGwi(std::span<const uint8_t> bytes);  // "'@ N n "name"" / "'@ M n "name""
ReadResult readMxdrvMml(std::span<const uint8_t> bytes);    // "@n={ ... }"
ReadResult readNrtdrvMml(std::span<const uint8_t> bytes);   // "@"name" { ... }"

// A source whose dialect the extension does not tell (.mml, .mus): the
// dialect that reads the most voices from it, fewer faults breaking a tie.
ReadResult readMmlSource(std::span<const uint8_t> bytes);

}  // namespace tonecap
