#pragma once
// The settings block: which formats a dump writes and how instruments are
// compared. Lives in memory only; every start begins with these defaults.
#include <string>

#include "fm/chip.hpp"
#include "presets/format.hpp"
#include "presets/presets.hpp"

namespace tonecap {

struct Settings {
  // VGI, TFI, TYI, EIF, DMP, Y12 on; GYB off; OPM on (it matters only when
  // an OPM chip is chosen); FUI, OPNI, WOPN, BTI off.
  FormatFlags formatFlags = defaultFormatFlags();
  unsigned dmpVersion = 7;           // 7 or 11: the DMP layout written
  bool extendedComparison = false;   // also tell apart LFO variants
  ChipSelection chips;               // which chips are captured: the first YM2612 by default
  std::string textDialect = "mml2vgm";  // what Copy writes masters as (presets/text.hpp)
};

}  // namespace tonecap
