#pragma once
// The settings block: which formats a dump writes, how instruments are
// compared, and whether the window's runs search sub-folders. Lives in
// memory only; every start begins with these defaults.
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
  bool includeSubfolders = true;     // the window's runs walk folders with their sub-folders (the -r of the command line)
};

}  // namespace tonecap
