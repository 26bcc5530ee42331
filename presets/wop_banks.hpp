#pragma once
// The bank layout that WOPN and WOPL files share after their headers: per
// bank (melodic banks first, then percussion) a 34-byte block of its 32-byte
// name, LSB and MSB (from the version that has names), then per bank its
// 128 instrument entries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "presets/read_support.hpp"

namespace tonecap::wop {

constexpr size_t kBankSlots = 128;
constexpr size_t kBankMetaSize = 34;

// Checks that the `melodic` and `percussion` banks are all there, their
// name blocks when `named` and their entries of `entrySize` bytes, and
// steps `in` past the name blocks to the first entry: empty when they are
// there, else why the file is refused.
inline std::string toEntries(rd::Cursor& in, uint16_t melodic, uint16_t percussion, bool named, size_t entrySize) {
  const size_t banks = size_t{melodic} + percussion;
  const uint64_t need = (named ? kBankMetaSize * banks : 0) + entrySize * kBankSlots * banks;
  if (!in.has(need))
    return std::to_string(melodic) + " melodic and " + std::to_string(percussion) + " percussion banks need " +
           std::to_string(need) + " bytes after the header, " + std::to_string(in.left()) + " there";
  if (named) in.skip(kBankMetaSize * banks);
  return {};
}

}  // namespace tonecap::wop
