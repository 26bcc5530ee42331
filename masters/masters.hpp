#pragma once
// Master presets: the captured list sorted into instruments, and the loudest
// capture of each chosen for export. Patches of different families are never
// the same instrument, and each family has its own group numbers.
//
// Most music sets a channel's volume through its carriers' total level, so
// one instrument is usually captured several times, differing only there.
// Two captures are the same instrument when their patches are equal but for
// what the family's group key leaves out (fm/family.hpp): the carriers'
// levels, and unless the comparison is extended, the LFO sensitivities.
#include <cstdint>
#include <vector>

#include "fm/patch.hpp"

namespace tonecap {

// The groups of one family.
struct MasterSelection {
  Family family = Family::OPN;
  // Per group, numbered from 0 in the order of its first capture: its master
  // (index in the list), or -1 when every capture of it is silent.
  std::vector<int64_t> master;
  // Per group, how many captures it holds.
  std::vector<uint32_t> size;

  uint32_t groups() const { return static_cast<uint32_t>(master.size()); }
  // The masters in group order: (group, index in the list).
  std::vector<std::pair<uint32_t, uint32_t>> masters() const;
};

// Sorts the captures of `family` in `list` into groups. The master of a
// group is its first capture with the highest loudness above 0 among those
// that are not silent (isSilentPatch): a group of silent captures has none.
MasterSelection selectMasters(const std::vector<CapturedPatch>& list, Family family, bool extended);

// Per list entry, the group number of the master it is, or -1: for the
// report, which numbers masters per family.
std::vector<int32_t> masterGroups(size_t listSize, const std::vector<MasterSelection>& selections);

}  // namespace tonecap
