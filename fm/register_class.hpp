#pragma once
// What the capture asks of a family's register class. A register class
// shadows the registers of one chip and decodes them on demand; what is
// captured at a key-on, and where it goes, is the run's business.
//
//   R::kFamily              the family it serves
//   R::kVoices              voices a key-on can name: channels, then any
//                           rhythm voices (bit v of write()'s answer)
//   R::Key                  the register bytes a voice's patch is decoded
//                           from: two key-ons that find the same bytes play
//                           the same patch, told without decoding it
//   R(ChipId), setChip(id)  the chip it stands for (a variant is set per log)
//   reset()                 every register as at the start of a log
//   write(port, reg, value) stores one write; the voices it keys on, a bit each
//   looksLikeKeyOn(type, port, reg, value)
//                           whether a write would key a voice of a chip of
//                           that type, whatever its state: for chips a run
//                           does not capture, to say what it left out
//   key(v), patch(v)        the voice's key bytes and its decoded patch
//   keyOnInfo(v, clock)     the voice's channel, the MIDI note its pitch
//                           registers sound at `clock` Hz, its volume
//   describe(record, v)     what the family keeps beside the patch at its
//                           first capture (the OPM LFO registers)
#include <concepts>
#include <array>
#include <cstdint>

#include "fm/chip.hpp"
#include "fm/patch.hpp"

namespace tonecap {

struct KeyOnInfo {
  uint8_t channel = 0;  // 0-based
  uint8_t note = 0;     // MIDI note number, 0-127
  uint8_t volume = 0;   // a channel volume apart from the patch (OPLL; 0 loudest); 0 elsewhere
};

// The MIDI note nearest to `hz` (69 is the A at 440 Hz), held to 0-127.
uint8_t midiNote(double hz);

// The notes of the pitches a chip was keyed at, by their pitch registers
// (block and f-number, up to 23 bits), for one clock: a song keys a few dozen
// pitches thousands of times, and a key-on then finds its note in a few
// instructions. Direct-mapped; emptied when the clock changes, and by clear()
// when the chip type (its divider) does.
class NoteMemo {
public:
  template <class Compute>
  uint8_t note(uint32_t pitch, uint32_t clock, Compute compute) {
    if (clock != clock_) [[unlikely]] {
      clear();
      clock_ = clock;
    }
    uint32_t& e = entries_[(pitch * 0x9E3779B1u) >> 24];
    const uint32_t tag = (pitch + 1) << 8;  // never 0, an empty entry
    if ((e & ~0xFFu) != tag) [[unlikely]]
      e = tag | compute();
    return static_cast<uint8_t>(e);
  }
  void clear() { entries_ = {}; }

private:
  static constexpr unsigned kEntries = 256;  // the hash's top 8 bits
  std::array<uint32_t, kEntries> entries_{};
  uint32_t clock_ = 0;
};

template <class R>
concept RegisterClass = requires(R r, const R cr, ChipId id, uint8_t b, unsigned v, uint32_t hz, CapturedPatch& rec) {
  { R::kFamily } -> std::convertible_to<Family>;
  { R::kVoices } -> std::convertible_to<unsigned>;
  typename R::Key;
  r.setChip(id);
  r.reset();
  { r.write(b, b, b) } -> std::same_as<uint32_t>;
  { R::looksLikeKeyOn(ChipType{}, b, b, b) } -> std::same_as<bool>;
  { cr.key(v) } -> std::same_as<typename R::Key>;
  { cr.patch(v) } -> std::same_as<FmPatch>;
  { cr.keyOnInfo(v, hz) } -> std::same_as<KeyOnInfo>;
  cr.describe(rec, v);
};

}  // namespace tonecap
