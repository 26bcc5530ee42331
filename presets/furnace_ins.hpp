#pragma once
// Furnace's instrument records, as its modules hold them: the old "INST"
// block (format versions before 127) and the feature blocks of "INS2".
#include <cstdint>
#include <span>
#include <string>

#include "fm/patch.hpp"
#include "presets/reader.hpp"

namespace tonecap {

// What one instrument record gave.
struct FurnaceInstrument {
  enum class Kind { Fm, NotFm, OtherFm, Damaged } kind = Kind::NotFm;
  ReadEntry entry;       // when Fm: the patch, the name (entry number left 0)
  std::string why;       // OtherFm: the instrument type ("OPZ"); Damaged: the reason
  bool opsOff = false;   // an operator Furnace keys off was read as silent (tl at its maximum)
};

// One "INST" or "INS2" block at the start of `block` (its id and size
// included).
FurnaceInstrument furnaceInstrument(std::span<const uint8_t> block);

}  // namespace tonecap
