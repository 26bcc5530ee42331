#pragma once
// The instrument entry that OPNI files and WOPN banks share (version 2).
//
//   offset  size  value
//   0       32    name, zero-terminated (at most 31 bytes)
//   32      2     note offset, signed big-endian: 0
//   34      1     percussion key: 0
//   35      1     0xB0 byte (fb << 3 | alg)
//   36      1     0xB4 byte (ams << 4 | fms), output bits clear
//   37+7*s  7     registers 0x30, 0x40, ..., 0x90 of slot s (operators 1, 3, 2, 4)
//   65      2     WOPN only: key-on sounding time in ms, big-endian
//   67      2     WOPN only: key-off sounding time in ms, big-endian
//
// The readers take an entry whose two sounding times are both 0 for a blank
// slot.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fm/patch.hpp"

namespace tonecap {

constexpr size_t kWopnEntrySize = 65;         // OPNI
constexpr size_t kWopnBankEntrySize = 69;     // WOPN, with the sounding times
constexpr uint16_t kWopnKeyOnMs = 40000;      // the readers' "sounds as long as the key is held"
constexpr uint16_t kWopnKeyOffMs = 500;

// Fills the first 65 bytes of `entry`.
void putWopnEntry(uint8_t* entry, const FmPatch& p, std::string_view name);

struct ReadEntry;
// The instrument of the first 65 bytes of `entry`: name, note offset,
// percussion key (as `fixedNote`), patch.
ReadEntry getWopnEntry(const uint8_t* entry);

}  // namespace tonecap
