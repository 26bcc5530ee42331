/*
 * Prepares the per-slot state that the inlined write path reads. The constructor fixes each slot's
 * register class; startFile resets everything else for a log. setChipType and setClock come after
 * it, since it would undo them.
 */
#include "capture/capture.hpp"

namespace tonecap {
namespace {

// A slot of the family's register class, for `id`.
template <size_t... I>
AllFamilySlots::Slot makeSlot(ChipId id, std::index_sequence<I...>) {
  AllFamilySlots::Slot slot;
  // The fold turns this run-time family into a variant index: family 2 emplaces alternative 2.
  const auto family = static_cast<size_t>(familyOf(id.type));
  ((family == I ? (void)slot.emplace<I>() : (void)0), ...);
  std::visit([&](auto& s) { s.regs.setChip(id); }, slot);
  return slot;
}

}  // namespace

Capture::Capture() {
  for (unsigned slot = 0; slot < kSlots; ++slot) {
    chips_[slot] = slotChip(slot);
    slots_[slot] = makeSlot(chips_[slot], std::make_index_sequence<kFamilyCount>{});
  }
}

void Capture::startFile(InstrumentList& list, uint32_t fileId, const ChipSelection& chips) {
  list_ = &list;
  fileId_ = fileId;
  unchosenKeyOns_ = 0;
  now_ = 0;
  for (unsigned slot = 0; slot < kSlots; ++slot) {
    const ChipId id = slotChip(slot);
    chips_[slot] = id;
    clocks_[slot] = traits(id.type).clock;
    // The added 1 keeps 0 for kLookForKeyOn: variant index 0 becomes route 1.
    route_[slot] = chips.captures(id) ? static_cast<uint8_t>(1 + slots_[slot].index()) : kLookForKeyOn;
    std::visit(
        [&](auto& s) {
          s.regs.setChip(id);
          s.regs.reset();
          // Stale lastKey and lastEntry values can stay, as they are read only where a bit is set.
          s.keyed = 0;
          s.seen.clear();
        },
        slots_[slot]);
  }
}

void Capture::setChipType(ChipId id) {
  const unsigned slot = slotOf(id);
  chips_[slot] = id;
  std::visit(
      [&](auto& s) {
        s.regs.setChip(id);
        s.seen.clear();  // the same registers may decode to another patch on another chip
      },
      slots_[slot]);
}

void Capture::setClock(ChipId id, uint32_t hz) {
  // Zero uses the slot's current type, so a variant must be set first.
  clocks_[slotOf(id)] = hz ? hz : traits(chips_[slotOf(id)].type).clock;
}

}  // namespace tonecap
