/*
 * Lists the masters a dump would write, without writing anything. For each chosen family it runs
 * selectMasters, adds to the counts and makes a row per master whose file id is in range. Titles
 * are cached per file across families.
 */
#include "batch/master_list.hpp"

#include <unordered_map>

#include "fm/family.hpp"
#include "masters/masters.hpp"

namespace tonecap {

std::vector<MasterRow> listMasters(const std::vector<CapturedPatch>& instruments,
                                   const std::vector<std::string>& files, const Settings& settings, bool readTitles,
                                   MasterCounts* counts) {
  std::vector<MasterRow> rows;
  MasterCounts counted;
  std::unordered_map<uint32_t, Gd3Titles> titles;
  for (Family family : kFamilies) {
    if (!settings.chips.anyOf(family)) continue;
    const MasterSelection sel = selectMasters(instruments, family, settings.extendedComparison);
    const std::vector<std::pair<uint32_t, uint32_t>> masters = sel.masters();
    counted.groups += sel.groups();
    // 10 groups with 8 masters give 2 silent ones. Counting comes before the file check below, so
    // a master left out there does not make its group silent.
    counted.silentGroups += sel.groups() - masters.size();
    for (const CapturedPatch& p : instruments) counted.captured += p.patch.family == family;
    for (const auto& [group, index] : masters) {
      const CapturedPatch& master = instruments[index];
      if (master.fileId >= files.size()) continue;
      MasterRow row{index, static_cast<int32_t>(group), sel.size[group], traits(family).loudness(master), master,
                    files[master.fileId], {}};
      if (readTitles) {
        // fresh is true only for a file's first master, so three masters from one file cost one
        // read, even when it has no titles.
        auto [it, fresh] = titles.try_emplace(master.fileId);
        if (fresh) it->second = readGd3File(row.source);
        row.titles = it->second;
      }
      rows.push_back(std::move(row));
    }
  }
  if (counts) *counts = counted;
  return rows;
}

}  // namespace tonecap
