#pragma once
// VGM command codes: what each of the 256 codes is, its operand length, and
// for chip writes the chip (type, first or second) and port it addresses.
// This one table is the only place that maps commands to chips; following
// another chip is a row here and a shadow beside the others.
#include <array>
#include <cstddef>
#include <cstdint>

#include "fm/chip.hpp"

namespace tonecap::VGM {

using Command = uint8_t;

inline constexpr Command kEndOfSoundData = 0x66;
inline constexpr Command kDataBlock = 0x67;
inline constexpr Command kWait = 0x61;  // nn nn: wait n samples

enum class CommandKind : uint8_t {
  Skip,         // stepped over by its operand length
  ChipWrite,    // aa dd to an FM chip that can be captured
  PortWrite,    // pp aa dd: the port in its own byte (0xD0, YMF278B; bit 7 of pp: the second chip)
  DataBlock,    // 0x67: length depends on its operands
  Unsupported,  // not defined by the format: reported, one byte consumed
  End,          // 0x66
};

struct CommandInfo {
  CommandKind kind = CommandKind::Unsupported;
  uint8_t operands = 0;  // fixed operand count (for DataBlock: the header, 6)
  ChipId chip{};         // ChipWrite, PortWrite: the chip addressed
  uint8_t port = 0;      // ChipWrite: 0 or 1
  uint16_t wait = 0;     // Skip: samples it waits (kWait: its operand; marked 1)
  uint8_t slot = 0;      // ChipWrite: the chip's capture slot, chipSlot(chip)
  bool dac = false;      // ChipWrite: a YM2612's port 0, whose register kDacData takes DAC samples
};

// A YM2612 DAC sample (0x52 0x2A dd): no patch register, no key. Logs with
// sampled drums or speech are mostly these.
inline constexpr uint8_t kDacData = 0x2A;

using CommandTable = std::array<CommandInfo, 256>;

// 0x70-0x8F (short waits; DAC writes from the data bank with a wait) are one
// byte each in every table: the walk steps over runs of them without a
// table lookup.
inline constexpr Command kFirstOneByte = 0x70, kLastOneByte = 0x8F;
constexpr bool isOneByteCommand(Command code) { return static_cast<uint8_t>(code - kFirstOneByte) <= kLastOneByte - kFirstOneByte; }
// The samples each one-byte command waits (0x7n: n + 1; 0x8n, a DAC write:
// n), indexed by code - kFirstOneByte: a load where the walk counts time.
inline constexpr std::array<uint8_t, kLastOneByte - kFirstOneByte + 1> kOneByteWait = [] {
  std::array<uint8_t, kLastOneByte - kFirstOneByte + 1> w{};
  for (unsigned i = 0; i < w.size(); ++i) w[i] = static_cast<uint8_t>((i & 0x0F) + (i < 0x10));
  return w;
}();

// The table for a file of header version `version`: codes 0x40-0x4E take one
// operand below 1.60 and two from 1.60 on.
const CommandTable& commandTable(uint32_t version);

inline CommandInfo commandInfo(Command code, uint32_t version) { return commandTable(version)[code]; }

}  // namespace tonecap::VGM
