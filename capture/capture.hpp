#pragma once
// The capture: the sink that log readers hand their chip writes to. It keeps
// one register shadow per chip of a log (first and second chip of each type),
// feeds the chosen ones, and at every key-on hands the channel's patch to the
// run's instrument list unless that channel was keyed on with the same patch
// the previous time.
#include <array>
#include <cstdint>

#include "capture/instrument_list.hpp"
#include "opm/opm_registers.hpp"
#include "opn/chip.hpp"
#include "opn/opn_registers.hpp"
#include "vgm/chip_write.hpp"

namespace tonecap {

class Capture {
public:
  // One slot per chip of a log: two per chosen-by-name type, first and
  // second chip. The OPM slots come last.
  static constexpr unsigned kSlots = kChipSlots;
  static constexpr unsigned slotOf(ChipId id) { return chipSlot(id); }
  static constexpr bool isOpmSlot(unsigned slot) { return slot >= 2 * static_cast<unsigned>(ChipChoice::YM2151); }

  // Before a file: every shadow reset (registers 0, DAC off) and set to its
  // base type, nothing keyed on yet; the file's new patches go to `list`
  // tagged with `fileId`.
  void startFile(InstrumentList& list, uint32_t fileId, const ChipSelection& chips);

  // The file's chip is a variant of its slot's base type (a YM2610B in the
  // YM2610 slot, a YM2164 in the YM2151 slot).
  void setChipType(ChipId id);

  void write(const ChipWrite& w) { write(slotOf(w.chip), w.port, w.reg, w.value); }

  // A write to the chip in `slot` (see slotOf). Writes to chips that are not
  // chosen are only looked at for key-ons, so a run can say what it left out.
  void write(unsigned slot, uint8_t port, uint8_t reg, uint8_t value) {
    Slot& s = slots_[slot];
    if (!s.chosen) {
      if (!(unchosenKeyOns_ >> slot & 1) && isKeyOnOfUnchosen(s, port, reg, value)) unchosenKeyOns_ |= 1u << slot;
      return;
    }
    const int c = isOpmSlot(slot) ? s.opm.write(reg, value) : s.opn.write(port, reg, value);
    if (c >= 0) keyOn(s, static_cast<unsigned>(c));
  }

  // The chips (bit per slot) whose key-ons the file held though they are not
  // chosen.
  uint16_t unchosenKeyOns() const { return unchosenKeyOns_; }
  // The chip that stands in a slot during this file.
  ChipId chipInSlot(unsigned slot) const { return slots_[slot].id; }

  const OpnRegisters& opn(unsigned slot) const { return slots_[slot].opn; }
  const OpmRegisters& opm(unsigned slot) const { return slots_[slot].opm; }

private:
  struct Slot {
    ChipId id;
    bool chosen = false;
    OpnRegisters opn;
    OpmRegisters opm;
    std::array<ins_t, 8> last{};  // patch handed to capture at the channel's previous key-on
    std::array<PatchRegisters, 8> lastRegisters{};  // the registers it was read from at the last key-on
    uint8_t lastValid = 0;        // bit c: channel c was keyed on in this file
  };

  static bool isKeyOnOfUnchosen(const Slot& s, uint8_t port, uint8_t reg, uint8_t value) {
    return s.id.type == ChipType::YM2151 || s.id.type == ChipType::YM2164
               ? OpmRegisters::isKeyOn(reg, value)
               : OpnRegisters::isKeyOn(s.id.type, port, reg, value);
  }

  void keyOn(Slot& s, unsigned c);

  std::array<Slot, kSlots> slots_{};
  InstrumentList* list_ = nullptr;
  uint32_t fileId_ = 0;
  uint16_t unchosenKeyOns_ = 0;
};

}  // namespace tonecap
