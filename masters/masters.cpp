#include "masters/masters.hpp"

#include <optional>

#include "fm/family.hpp"
#include "util/key_index.hpp"

namespace tonecap {

std::vector<std::pair<uint32_t, uint32_t>> MasterSelection::masters() const {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (uint32_t g = 0; g < master.size(); ++g)
    if (master[g] >= 0) out.emplace_back(g, static_cast<uint32_t>(master[g]));
  return out;
}

MasterSelection selectMasters(const std::vector<CapturedPatch>& list, Family family, bool extended) {
  const FamilyTraits& t = traits(family);
  MasterSelection sel;
  sel.family = family;
  // An entry joins the group of the first entry with an equal key, which
  // numbers the groups in the order of their first entries.
  KeyIndex<FmPatch> groupOf;
  std::vector<unsigned> best;  // per group: the master's loudness, 0 while none
  for (uint32_t i = 0; i < list.size(); ++i) {
    if (list[i].patch.family != family) continue;
    const FmPatch key = t.groupKey(list[i].patch, extended);
    std::optional<uint32_t> group = groupOf.find(key);
    if (!group) {
      group = sel.groups();
      groupOf.add(key, *group);
      sel.master.push_back(-1);
      sel.size.push_back(0);
      best.push_back(0);
    }
    const uint32_t g = *group;
    ++sel.size[g];
    // A silent capture is never a master, however loud its carriers' levels.
    const unsigned l = isSilentPatch(list[i].patch) ? 0 : t.loudness(list[i]);
    if (l > best[g]) {
      best[g] = l;
      sel.master[g] = i;
    }
  }
  return sel;
}

std::vector<int32_t> masterGroups(size_t listSize, const std::vector<MasterSelection>& selections) {
  std::vector<int32_t> groups(listSize, -1);
  for (const MasterSelection& s : selections)
    for (const auto& [g, index] : s.masters())
      if (index < listSize) groups[index] = static_cast<int32_t>(g);
  return groups;
}

}  // namespace tonecap
