#pragma once
// The captured instruments of a walk or a run: every distinct patch met at
// a key-on, in capture order, each with where it was first met and how it
// was played since.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fm/patch.hpp"

namespace tonecap {

class InstrumentList {
public:
  // Index of the entry with this patch, or -1. Silent patches (every
  // operator's ar 0, or every level at the family's quietest) are never
  // found: each capture of one is an entry of its own.
  int64_t find(const FmPatch& patch) const;
  // The capture step: a record whose patch is held joins that entry (its
  // key-ons and notes are added to the entry's); any other is appended.
  // Returns the index of the entry it went to.
  uint32_t capture(const CapturedPatch& record);
  // A key-on of the patch of entry `index` again.
  void played(uint32_t index, uint8_t note, uint8_t volume) {
    CapturedPatch& e = items_[index];
    ++e.keyOns;
    if (note < e.noteLow) e.noteLow = note;
    if (note > e.noteHigh) e.noteHigh = note;
    if (volume < e.volume) e.volume = volume;
  }
  void clear();

  const std::vector<CapturedPatch>& items() const { return items_; }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const CapturedPatch& operator[](size_t i) const { return items_[i]; }

  static bool isSilent(const FmPatch& patch);

private:
  // The slot of `patch` in the index: its entry's, or the empty one where
  // it would go.
  size_t slotOf(const FmPatch& patch, uint64_t hash) const;
  void grow();

  std::vector<CapturedPatch> items_;
  // Patch -> index of its entry, silent patches not indexed: open
  // addressing over a power-of-two table at most half full, each slot the
  // entry's index + 1 (0: empty) and the top half of its patch's hash, so
  // that a probe compares whole patches only when the hashes agree.
  struct Slot {
    uint32_t entry = 0;
    uint32_t hash = 0;
  };
  std::vector<Slot> index_;
  size_t indexed_ = 0;
};

}  // namespace tonecap
