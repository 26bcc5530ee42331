/*
 * Deduplicates captured patches by pairing a vector of entries with a hash table of their
 * positions. A capture makes room in the table, probes it once, then merges into the entry found
 * or claims the empty slot where the probe stopped. Silent patches bypass the table and are
 * appended every time.
 */
#include "capture/instrument_list.hpp"

#include "fm/family.hpp"

namespace tonecap {

bool InstrumentList::isSilent(const FmPatch& p) {
  const uint8_t quietest = traits(p.family).levelMax;
  bool allAr0 = true, allQuiet = true;
  // With zero operators both flags stay true, so the patch counts as silent.
  for (unsigned s = 0; s < p.ops && s < p.op.size(); ++s) {
    allAr0 = allAr0 && p.op[s].ar == 0;
    allQuiet = allQuiet && p.op[s].tl == quietest;
  }
  return allAr0 || allQuiet;
}

size_t InstrumentList::slotOf(const FmPatch& patch, uint64_t hash) const {
  const size_t mask = index_.size() - 1;
  const auto tag = static_cast<uint32_t>(hash >> 32);
  // Ends only because some slot is empty; callers rule out a zero-size table, whose mask would
  // wrap.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = index_[i];
    if (s.entry == 0 || (s.hash == tag && items_[s.entry - 1].patch == patch)) return i;
  }
}

void InstrumentList::grow() {
  std::vector<Slot> old = std::move(index_);
  index_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  const size_t mask = index_.size() - 1;
  for (const Slot& s : old) {
    if (s.entry == 0) continue;
    // Slots keep only the upper hash half, but placement needs the low bits.
    const uint64_t hash = FmPatchHash{}(items_[s.entry - 1].patch);
    size_t i = hash & mask;
    while (index_[i].entry != 0) i = (i + 1) & mask;
    index_[i] = s;
  }
}

int64_t InstrumentList::find(const FmPatch& patch) const {
  if (isSilent(patch) || index_.empty()) return -1;
  const Slot& s = index_[slotOf(patch, FmPatchHash{}(patch))];
  return s.entry == 0 ? -1 : static_cast<int64_t>(s.entry - 1);
}

uint32_t InstrumentList::capture(const CapturedPatch& record) {
  const auto next = static_cast<uint32_t>(items_.size());
  if (!isSilent(record.patch)) {
    // Must precede the probe, since growing moves every slot. With 64 slots, the 33rd patch gives
    // 66 > 64 and doubles the table.
    if (2 * (indexed_ + 1) > index_.size()) grow();
    const uint64_t hash = FmPatchHash{}(record.patch);
    Slot& s = index_[slotOf(record.patch, hash)];
    if (s.entry != 0) {
      items_[s.entry - 1].merge(record);
      return s.entry - 1;
    }
    s = {next + 1, static_cast<uint32_t>(hash >> 32)};
    ++indexed_;
  }
  items_.push_back(record);
  return next;
}

void InstrumentList::clear() {
  items_.clear();
  index_.clear();
  indexed_ = 0;
}

}  // namespace tonecap
