#include "capture/instrument_list.hpp"

#include <cstring>

namespace tonecap {

bool InstrumentList::isSilent(const ins_t& p) {
  bool allAr0 = true, allTl127 = true;
  for (const auto& o : p.op) {
    allAr0 = allAr0 && o.ar == 0;
    allTl127 = allTl127 && o.tl == 127;
  }
  return allAr0 || allTl127;
}

InstrumentList::PatchKey InstrumentList::keyOf(const ins_t& p) {
  // dt_signed follows dt, so dt stands for both.
  PatchKey k{};
  size_t i = 0;
  k[i++] = static_cast<uint8_t>(p.family);
  for (const auto& o : p.op) {
    for (uint8_t b : {o.dt, o.mul, o.tl, o.rs, o.ar, o.am, o.d1r, o.d2r, o.d1l, o.rr, o.ssg_eg, o.dt2}) k[i++] = b;
  }
  k[i++] = p.alg;
  k[i++] = p.fb;
  k[i++] = p.fms;
  k[i++] = p.ams;
  return k;
}

size_t InstrumentList::PatchKeyHash::operator()(const PatchKey& k) const noexcept {
  // Eight bytes at a time (the key's 53 are six words and a tail of five),
  // each word folded in by a multiply and a shift.
  auto mix = [](uint64_t h, uint64_t w) {
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
  };
  uint64_t h = 0x9E3779B97F4A7C15ull;
  size_t i = 0;
  for (; i + 8 <= k.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, k.data() + i, 8);
    h = mix(h, w);
  }
  uint64_t tail = 0;
  std::memcpy(&tail, k.data() + i, k.size() - i);
  h = mix(h, tail);
  return static_cast<size_t>(h ^ (h >> 29));
}

int64_t InstrumentList::find(const ins_t& patch) const {
  if (isSilent(patch)) return -1;
  auto it = index_.find(keyOf(patch));
  return it == index_.end() ? -1 : static_cast<int64_t>(it->second);
}

void InstrumentList::add(const ins_t& record, uint32_t file_id) {
  ins_t copy = record;
  copy.file_id = file_id;
  if (!isSilent(copy)) index_.try_emplace(keyOf(copy), static_cast<uint32_t>(items_.size()));
  items_.push_back(copy);
}

void InstrumentList::truncate(size_t n) {
  std::erase_if(index_, [n](const auto& entry) { return entry.second >= n; });
  if (n < items_.size()) items_.resize(n);
}

void InstrumentList::clear() {
  items_.clear();
  index_.clear();
}

}  // namespace tonecap
