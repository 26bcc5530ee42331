#pragma once
// Modules packed as one zlib stream whose unpacked size no header gives.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tonecap {

// No module unpacks past this.
inline constexpr size_t kMaxModuleBytes = size_t{256} << 20;

// Unpacks `packed` into `out`; the reason in `error` when it is damaged,
// unpacks past kMaxModuleBytes, or memory runs out. Never throws.
bool unpackModule(std::span<const uint8_t> packed, std::vector<uint8_t>& out, std::string& error);

}  // namespace tonecap
