#include "vgm/command.hpp"

#include <array>

namespace tonecap::VGM {
namespace {

constexpr std::array<CommandInfo, 256> buildTable() {
  std::array<CommandInfo, 256> t{};
  auto set = [&t](unsigned from, unsigned to, CommandKind kind, uint8_t n) {
    for (unsigned c = from; c <= to; ++c) t[c] = {kind, n};
  };
  using K = CommandKind;
  set(0x00, 0x2F, K::Unsupported, 0);
  set(0x30, 0x3F, K::Skip, 1);  // second-chip PSG and reserved one-operand codes
  set(0x40, 0x4E, K::Skip, 2);  // reserved two-operand codes (one below 1.60)
  set(0x4F, 0x4F, K::Skip, 1);  // Game Gear PSG stereo
  set(0x50, 0x50, K::Skip, 1);  // PSG write
  set(0x51, 0x51, K::Skip, 2);  // YM2413
  set(0x52, 0x53, K::YM2612Write, 2);
  set(0x54, 0x5F, K::Skip, 2);  // YM2151 ... YMF262
  set(0x60, 0x60, K::Skip, 2);
  set(0x61, 0x61, K::Skip, 2);  // wait n samples
  set(0x62, 0x63, K::Skip, 0);  // wait one frame
  set(0x64, 0x64, K::Skip, 3);
  set(0x65, 0x65, K::Unsupported, 0);
  set(0x66, 0x66, K::Skip, 0);  // end of sound data: the walk stops before the handler
  set(0x67, 0x67, K::DataBlock, 6);
  set(0x68, 0x68, K::Skip, 11);  // PCM RAM write
  set(0x69, 0x6F, K::Unsupported, 0);
  set(0x70, 0x7F, K::Skip, 0);  // short waits
  set(0x80, 0x8F, K::Skip, 0);  // YM2612 DAC write from the data bank, with wait
  set(0x90, 0x90, K::Skip, 4);  // DAC stream: setup
  set(0x91, 0x91, K::Skip, 4);  //             set data
  set(0x92, 0x92, K::Skip, 5);  //             set frequency
  set(0x93, 0x93, K::Skip, 10); //             start
  set(0x94, 0x94, K::Skip, 1);  //             stop
  set(0x95, 0x95, K::Skip, 4);  //             start fast
  set(0x96, 0x9F, K::Unsupported, 0);
  set(0xA0, 0xA0, K::Skip, 2);  // AY-3-8910
  set(0xA1, 0xAF, K::Skip, 2);  // second chips, a second YM2612 included: not followed
  set(0xB0, 0xBF, K::Skip, 2);
  set(0xC0, 0xC4, K::Skip, 3);
  set(0xC5, 0xCF, K::Skip, 3);
  set(0xD0, 0xD4, K::Skip, 3);
  set(0xD5, 0xDF, K::Skip, 3);
  set(0xE0, 0xE0, K::Skip, 4);  // seek in the PCM data bank
  set(0xE1, 0xFF, K::Skip, 4);
  return t;
}

constexpr std::array<CommandInfo, 256> kTable = buildTable();

}  // namespace

CommandInfo commandInfo(Command code, uint32_t version) {
  CommandInfo info = kTable[code];
  if (code >= 0x40 && code <= 0x4E && version < 0x160) info.operands = 1;
  return info;
}

}  // namespace tonecap::VGM
