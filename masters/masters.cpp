#include "masters/masters.hpp"

#include "fm/family.hpp"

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
  // numbers the groups in the order of their first entries. The keys are
  // found through open addressing over a power-of-two table at most half
  // full, holding group number + 1 (0: empty).
  size_t entries = 0;
  for (const CapturedPatch& c : list) entries += c.patch.family == family;
  if (entries == 0) return sel;
  size_t tableSize = 16;
  while (tableSize < 2 * entries) tableSize *= 2;
  const size_t mask = tableSize - 1;
  std::vector<uint32_t> table(tableSize, 0);
  std::vector<FmPatch> keys;   // per group
  std::vector<unsigned> best;  // per group: the master's loudness, 0 while none
  for (uint32_t i = 0; i < list.size(); ++i) {
    if (list[i].patch.family != family) continue;
    const FmPatch key = t.groupKey(list[i].patch, extended);
    size_t at = FmPatchHash{}(key) & mask;
    while (table[at] && !(keys[table[at] - 1] == key)) at = (at + 1) & mask;
    if (!table[at]) {
      table[at] = sel.groups() + 1;
      keys.push_back(key);
      sel.master.push_back(-1);
      sel.size.push_back(0);
      best.push_back(0);
    }
    const uint32_t g = table[at] - 1;
    ++sel.size[g];
    const unsigned l = t.loudness(list[i]);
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
