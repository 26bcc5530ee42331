#pragma once
// Test data: gzip members written the way a test needs them (zlib), and
// OPN patches with every field set from a seed.
#include <cstdint>
#include <string>
#include <vector>

#include "fm/patch.hpp"
#include "logs/vgm_writer.hpp"

namespace tonecap::gen {

struct GzipOptions {
  std::string name;     // FNAME when not empty
  std::string comment;  // FCOMMENT when not empty
  std::vector<uint8_t> extra;  // FEXTRA when not empty
  bool headerCrc = false;      // FHCRC
  bool badCrc = false;         // store a wrong CRC-32
};
std::vector<uint8_t> gzip(const std::vector<uint8_t>& data, const GzipOptions& options = {});

// A patch with every field set from a seed, audible (non-zero ar, tl < 127).
FmPatch samplePatch(unsigned seed);

// An OPL patch of `ops` operators (2 or 4) that sounds a held sine: the
// last operator at full level, the others silent (tl 63), every operator
// sustaining (egt 1), in series (connection 0).
FmPatch oplSine(uint8_t ops = 2);

}  // namespace tonecap::gen
