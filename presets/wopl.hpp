#pragma once
// The instrument entry that OPLI files and WOPL banks share (version 3;
// libADLMIDI's wopl_file.c, OPL3 Bank Editor). Multi-byte fields big-endian.
//
//   offset  size  value
//   0       32    name, zero-terminated (at most 31 bytes)
//   32      2     note offset of the first voice: 0
//   34      2     note offset of the second voice: 0
//   36      1     velocity offset: 0
//   37      1     second voice detune: 0
//   38      1     percussion key: a rhythm drum's note (the one it was captured at), else 0
//   39      1     flags: bit 0 four operators; bits 5-3 the rhythm-mode drum
//                 (1 bass drum, 2 snare, 3 tom, 4 cymbal, 5 hi-hat); bit 2 a
//                 blank entry (WOPL's unused slots)
//   40      1     0xC0 of the first channel: fb << 1 | cnt (output bits clear)
//   41      1     0xC0 of the second channel of a four-operator patch, else 0
//   42      4x5   operators: carrier 1, modulator 1, carrier 2, modulator 2,
//                 each 0x20 0x40 0x60 0x80 0xE0 (presets/opl_image.hpp)
//   62      2     WOPL only: key-on sounding time in ms
//   64      2     WOPL only: key-off sounding time in ms
//
// A single-operator drum's operator stands in the slot the chip plays it
// from: carrier 1 for the snare and the cymbal, modulator 1 for the hi-hat
// and the tom (libADLMIDI's and the editor's rhythm-mode operator map).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fm/patch.hpp"

namespace tonecap {

constexpr size_t kWoplEntrySize = 62;      // OPLI
constexpr size_t kWoplBankEntrySize = 66;  // WOPL, with the sounding times
constexpr uint8_t kWoplFourOp = 0x01, kWoplBlank = 0x04;

// Fills the first 62 bytes of `entry`.
void putWoplEntry(uint8_t* entry, const CapturedPatch& p, std::string_view name);

struct ReadEntry;
// The instrument of the first 62 bytes of `entry`; false, with `note` set,
// for an entry it cannot take whole (`note` also says what a pseudo
// four-operator entry left out).
bool getWoplEntry(const uint8_t* entry, ReadEntry& out, std::string& note);

}  // namespace tonecap
