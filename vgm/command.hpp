#pragma once
// VGM command codes and the operand length of each.
#include <cstddef>
#include <cstdint>
#include <span>

namespace tonecap::VGM {

using Command = uint8_t;

inline constexpr Command kEndOfSoundData = 0x66;
inline constexpr Command kDataBlock = 0x67;
inline constexpr Command kYM2612Port0 = 0x52;
inline constexpr Command kYM2612Port1 = 0x53;

// What the handler does with a code.
enum class CommandKind : uint8_t {
  Skip,         // stepped over without effect
  YM2612Write,  // 0x52 / 0x53
  DataBlock,    // 0x67: length depends on its operands
  Unsupported,  // not defined by the format: reported, one byte consumed
};

struct CommandInfo {
  CommandKind kind;
  uint8_t operands;  // fixed operand count (for DataBlock: the header, 6)
};

// The table over all 256 codes. `version` is the file's header version:
// codes 0x40-0x4E take one operand below 1.60 and two from 1.60 on.
CommandInfo commandInfo(Command code, uint32_t version);

}  // namespace tonecap::VGM
