#pragma once
// The masters of a run as the next dump would write them, for front ends
// that show them before anything is written. The run's instrument list is
// left as it is.
#include <cstdint>
#include <string>
#include <vector>

#include "batch/settings.hpp"
#include "fm/patch.hpp"
#include "logs/gd3.hpp"

namespace tonecap {

struct MasterRow {
  uint32_t index = 0;     // in the instrument list: the number a dump's exclusion names
  int32_t group = 0;      // numbered per family, as the dump names it
  uint32_t variants = 0;  // captured entries the master's group merged, itself included
  unsigned loudness = 0;
  CapturedPatch master;   // the master, as captured
  std::string source;     // its source file
  Gd3Titles titles;       // the source's GD3 titles, when read
};

// What the rows were made from, for front ends that say what they count:
// the captured patches of the chosen families, the groups they fell into
// (the dump's "N instrument(s) were found"), and the groups without a
// master because every patch of them is silent.
struct MasterCounts {
  size_t captured = 0;
  size_t groups = 0;
  size_t silentGroups = 0;
};

// One row per master in the dump's order (family by family, of the families
// `settings` chooses), by the same selection and comparison mode; masters
// whose file lies outside `files` are left out, as the dump skips them.
// With `readTitles`, every source file that has a master is read once for
// its GD3 titles. `counts`, when given, receives what the rows were made
// from.
std::vector<MasterRow> listMasters(const std::vector<CapturedPatch>& instruments,
                                   const std::vector<std::string>& files, const Settings& settings, bool readTitles,
                                   MasterCounts* counts = nullptr);

}  // namespace tonecap
