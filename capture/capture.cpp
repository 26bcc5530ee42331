#include "capture/capture.hpp"

namespace tonecap {

void Capture::startFile(InstrumentList& list, uint32_t fileId, const ChipSelection& chips) {
  static constexpr ChipType kBase[kChipChoiceCount] = {ChipType::YM2612, ChipType::YM2203, ChipType::YM2608,
                                                       ChipType::YM2610, ChipType::YM2151};
  list_ = &list;
  fileId_ = fileId;
  unchosenKeyOns_ = 0;
  for (unsigned slot = 0; slot < kSlots; ++slot) {
    Slot& s = slots_[slot];
    s.id = {kBase[slot / 2], static_cast<uint8_t>(slot & 1)};
    s.chosen = chips.captures(s.id);
    s.opn.setChip(s.id);
    s.opm.setChip(s.id);
    s.opn.reset();
    s.opm.reset();
    s.lastValid = 0;
  }
}

void Capture::setChipType(ChipId id) {
  Slot& s = slots_[slotOf(id)];
  s.id = id;
  s.opn.setChip(id);
  s.opm.setChip(id);
}

void Capture::keyOn(Slot& s, unsigned c) {
  const bool opm = isOpmSlot(slotOf(s.id));
  const uint8_t bit = static_cast<uint8_t>(1u << c);
  // Most key-ons play the channel's patch again: the same registers as at
  // its last key-on, found without decoding them.
  const PatchRegisters registers = opm ? s.opm.patchRegisters(c) : s.opn.patchRegisters(c);
  if ((s.lastValid & bit) && registers == s.lastRegisters[c]) return;
  s.lastRegisters[c] = registers;
  const ins_t current = opm ? s.opm.patch(c) : s.opn.patch(c);
  if ((s.lastValid & bit) && samePatch(current, s.last[c])) return;
  list_->capture(current, fileId_);
  s.last[c] = current;
  s.lastValid |= bit;
}

}  // namespace tonecap
