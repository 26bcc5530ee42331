#pragma once
// The capture: the sink that log readers hand their chip writes to. It keeps
// one register class per chip of a log (the first and the second of each
// choice, built from the chip table, one slot type per family), feeds the
// chosen ones, and at every key-on hands the voice's patch to the walk's
// instrument list, or counts the key-on for the patch the voice played last.
#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include "capture/instrument_list.hpp"
#include "util/key_index.hpp"
#include "fm/chip.hpp"
#include "fm/opl_registers.hpp"
#include "fm/opll_registers.hpp"
#include "fm/opm_registers.hpp"
#include "fm/opn_registers.hpp"
#include "fm/register_class.hpp"

namespace tonecap {

// A voice's register image (R::Key) and the voice. The list entries a chip's
// voices' images went to in a log are indexed by these: a key-on whose voice
// held the same registers before counts for that entry at once, without
// decoding the patch and looking it up in the list. The voice is part of the
// key: the same bytes decode to another patch at another voice (a drum, a
// channel of a four-operator pair). Only images of patches the list indexes
// are kept (a silent patch is an entry of its own at every key-on).
template <class Image>
struct VoiceImage {
  Image image;
  uint8_t voice = 0;
};

// One chip of a log: its register class, and for each voice what it played
// at its last key-on in this log.
template <RegisterClass R>
struct FamilySlot {
  R regs;
  std::array<typename R::Key, R::kVoices> lastKey{};  // the registers its patch was read from
  std::array<uint32_t, R::kVoices> lastEntry{};       // the list entry it went to
  uint32_t keyed = 0;                                 // bit v: voice v was keyed on in this log
  KeyIndex<VoiceImage<typename R::Key>> seen;         // registers met at a voice in this log, by entry
};

// The register classes, in Family order: a family is a class here and a row
// of the family table.
template <RegisterClass... R>
struct FamilySlots {
  using Slot = std::variant<FamilySlot<R>...>;
  static constexpr bool inFamilyOrder() {
    unsigned i = 0;
    return ((static_cast<unsigned>(R::kFamily) == i++) && ...);
  }
};
using AllFamilySlots = FamilySlots<OpnRegisters, OpmRegisters, OplRegisters, OpllRegisters>;
static_assert(AllFamilySlots::inFamilyOrder() && std::variant_size_v<AllFamilySlots::Slot> == kFamilyCount,
              "one register class per family, in Family order");

class Capture {
public:
  static constexpr unsigned kSlots = kChipSlots;
  static constexpr unsigned slotOf(ChipId id) { return chipSlot(id); }

  Capture();

  // Before a file: every register class reset and set to its slot's base
  // chip with its usual clock, nothing keyed on yet, the time at 0; the
  // file's new patches go to `list` tagged with `fileId`.
  void startFile(InstrumentList& list, uint32_t fileId, const ChipSelection& chips);

  // The file's chip is a variant of its slot's base chip (a YM2610B in the
  // YM2610 slot, a YM2164 in the YM2151 slot).
  void setChipType(ChipId id);
  // The clock the log gives a chip, in Hz; 0 keeps the chip's usual clock.
  void setClock(ChipId id, uint32_t hz);
  // The time of the writes that follow, in samples at 44.1 kHz from the
  // start of the log.
  void setTime(uint64_t samples) { now_ = samples; }

  void write(const ChipWrite& w) { write(slotOf(w.chip), w.port, w.reg, w.value); }

  // A write to the chip in `slot` (see slotOf). Writes to chips that are not
  // chosen are only looked at for key-ons, so a run can say what it left out.
  // One switch over the routes, every family's register store inlined in
  // it; key-ons are a further call.
  void write(unsigned slot, uint8_t port, uint8_t reg, uint8_t value) {
    const unsigned route = route_[slot];
    static_assert(kFamilyCount == 4, "a case per family");
    switch (route) {
      case 1: return feed<0>(slot, port, reg, value);
      case 2: return feed<1>(slot, port, reg, value);
      case 3: return feed<2>(slot, port, reg, value);
      case 4: return feed<3>(slot, port, reg, value);
      default: break;
    }
    if (route == kLookForKeyOn) [[unlikely]]
      noteUnchosen(slot, port, reg, value);
  }

  // The chips (bit per slot) whose key-ons the file held though they are not
  // chosen.
  uint32_t unchosenKeyOns() const { return unchosenKeyOns_; }
  // The chip that stands in a slot during this file.
  ChipId chipInSlot(unsigned slot) const { return chips_[slot]; }

  // The register class in a slot, when it is of type R.
  template <class R>
  const R* registers(unsigned slot) const {
    const auto* s = std::get_if<FamilySlot<R>>(&slots_[slot]);
    return s ? &s->regs : nullptr;
  }

private:
  // Where a slot's writes go during a file: 1 + the index of its family's
  // slot type when the chip is chosen; kLookForKeyOn while an unchosen chip
  // has not yet been seen keyed on; kIgnore after that.
  static constexpr uint8_t kLookForKeyOn = 0, kIgnore = 0xFF;

  // A chosen chip's write: the slot holds the I-th slot type (its route says
  // so), so it is taken without the variant's own test.
  template <size_t I>
  [[gnu::always_inline]] void feed(unsigned slot, uint8_t port, uint8_t reg, uint8_t value) {
    auto* s = std::get_if<I>(&slots_[slot]);
    if (!s) __builtin_unreachable();
    if (uint32_t voices = s->regs.write(port, reg, value)) [[unlikely]] {
      if (voices & (voices - 1)) keyOns(*s, slot, voices);
      else keyOn(*s, slot, static_cast<unsigned>(__builtin_ctz(voices)));  // mostly one voice
    }
  }

  [[gnu::noinline]] void noteUnchosen(unsigned slot, uint8_t port, uint8_t reg, uint8_t value) {
    const bool keyOn = std::visit(
        [&](const auto& s) {
          return std::remove_cvref_t<decltype(s.regs)>::looksLikeKeyOn(chips_[slot].type, port, reg, value);
        },
        slots_[slot]);
    if (keyOn) {
      unchosenKeyOns_ |= 1u << slot;
      route_[slot] = kIgnore;
    }
  }

  template <class R>
  [[gnu::noinline]] void keyOns(FamilySlot<R>& s, unsigned slot, uint32_t voices) {
    for (; voices; voices &= voices - 1) keyOn(s, slot, static_cast<unsigned>(__builtin_ctz(voices)));
  }

  template <class R>
  [[gnu::noinline]] void keyOn(FamilySlot<R>& s, unsigned slot, unsigned v) {
    const KeyOnInfo info = s.regs.keyOnInfo(v, clocks_[slot]);
    const uint32_t bit = 1u << v;
    // Most key-ons play the voice's patch again: the same registers as at
    // its last key-on, found without decoding them.
    const typename R::Key key = s.regs.key(v);
    if ((s.keyed & bit) && sameBytes<sizeof key>(&key, &s.lastKey[v]))
      return list_->played(s.lastEntry[v], info.note, info.volume);
    s.lastKey[v] = key;
    // Registers this voice held before in this log: their patch is an entry.
    const VoiceImage<typename R::Key> image{key, static_cast<uint8_t>(v)};
    if (const std::optional<uint32_t> entry = s.seen.find(image)) {
      s.lastEntry[v] = *entry;
      s.keyed |= bit;
      return list_->played(*entry, info.note, info.volume);
    }
    const FmPatch patch = s.regs.patch(v);
    const bool silent = InstrumentList::isSilent(patch);
    if ((s.keyed & bit) && patch == (*list_)[s.lastEntry[v]].patch) {
      if (!silent) s.seen.add(image, s.lastEntry[v]);
      return list_->played(s.lastEntry[v], info.note, info.volume);
    }
    CapturedPatch record;
    record.patch = patch;
    record.chip = chips_[slot];
    record.fileId = fileId_;
    record.channel = info.channel;
    record.firstKeyOn = now_;
    record.keyOns = 1;
    record.noteLow = record.noteHigh = info.note;
    record.volume = info.volume;
    s.regs.describe(record, v);
    s.lastEntry[v] = list_->capture(record);
    s.keyed |= bit;
    if (!silent) s.seen.add(image, s.lastEntry[v]);
  }

  std::array<AllFamilySlots::Slot, kSlots> slots_;
  std::array<ChipId, kSlots> chips_{};
  std::array<uint32_t, kSlots> clocks_{};
  std::array<uint8_t, kSlots> route_{};  // see kLookForKeyOn
  InstrumentList* list_ = nullptr;
  uint32_t fileId_ = 0;
  uint32_t unchosenKeyOns_ = 0;
  uint64_t now_ = 0;
};

}  // namespace tonecap
