#include "logs/command.hpp"

namespace tonecap::VGM {
namespace {

constexpr CommandTable buildTable(bool before160) {
  CommandTable t{};
  auto set = [&t](unsigned from, unsigned to, CommandKind kind, uint8_t n) {
    for (unsigned c = from; c <= to; ++c) t[c] = {kind, n};
  };
  auto chip = [&t](unsigned code, ChipType type, uint8_t index, uint8_t port) {
    const ChipId id{type, index};
    t[code] = {CommandKind::ChipWrite, 2, id, port, 0, static_cast<uint8_t>(chipSlot(id)),
               type == ChipType::YM2612 && port == 0};
  };
  using K = CommandKind;
  set(0x00, 0x2F, K::Unsupported, 0);
  set(0x30, 0x3F, K::Skip, 1);  // second-chip PSG and reserved one-operand codes
  set(0x40, 0x4E, K::Skip, before160 ? 1 : 2);  // reserved two-operand codes (one below 1.60)
  set(0x4F, 0x4F, K::Skip, 1);  // Game Gear PSG stereo
  set(0x50, 0x50, K::Skip, 1);  // PSG write
  set(0x51, 0x5F, K::Skip, 2);  // YM2413 ... YMF262
  set(0x60, 0x60, K::Skip, 2);
  set(0x61, 0x61, K::Skip, 2);  // wait n samples
  t[0x61].wait = 1;
  set(0x62, 0x63, K::Skip, 0);  // wait one frame: 735 samples (60 Hz), 882 (50 Hz)
  t[0x62].wait = 735;
  t[0x63].wait = 882;
  set(0x64, 0x64, K::Skip, 3);
  set(0x65, 0x65, K::Unsupported, 0);
  set(0x66, 0x66, K::End, 0);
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
  set(0xA0, 0xAF, K::Skip, 2);  // AY-3-8910, second chips
  set(0xB0, 0xBF, K::Skip, 2);
  set(0xC0, 0xDF, K::Skip, 3);
  set(0xE0, 0xE0, K::Skip, 4);  // seek in the PCM data bank
  set(0xE1, 0xFF, K::Skip, 4);

  // The FM chips that can be captured: code, chip, instance, port.
  //   0x52 0x53 / 0xA2 0xA3   YM2612 port 0, 1   (YM3438 alike)
  //   0x54      / 0xA4        YM2151             (YM2164 alike)
  //   0x55      / 0xA5        YM2203
  //   0x56 0x57 / 0xA6 0xA7   YM2608 port 0, 1
  //   0x58 0x59 / 0xA8 0xA9   YM2610 port 0, 1   (YM2610B alike)
  //   0x51      / 0xA1        YM2413             (VRC7 alike)
  //   0x5A      / 0xAA        YM3812
  //   0x5B      / 0xAB        YM3526
  //   0x5C      / 0xAC        Y8950
  //   0x5E 0x5F / 0xAE 0xAF   YMF262 port 0, 1
  //   0xD0 pp aa dd           YMF278B: port pp & 0x7F (0, 1: FM; 2: the
  //                           wavetable, stepped over), second chip if pp
  //                           bit 7
  t[0xD0] = {CommandKind::PortWrite, 3, {ChipType::YMF278B, 0}, 0, 0};
  for (uint8_t index : {0, 1}) {
    const unsigned second = index ? 0x50 : 0;
    chip(0x51 + second, ChipType::YM2413, index, 0);
    chip(0x52 + second, ChipType::YM2612, index, 0);
    chip(0x53 + second, ChipType::YM2612, index, 1);
    chip(0x54 + second, ChipType::YM2151, index, 0);
    chip(0x55 + second, ChipType::YM2203, index, 0);
    chip(0x56 + second, ChipType::YM2608, index, 0);
    chip(0x57 + second, ChipType::YM2608, index, 1);
    chip(0x58 + second, ChipType::YM2610, index, 0);
    chip(0x59 + second, ChipType::YM2610, index, 1);
    chip(0x5A + second, ChipType::YM3812, index, 0);
    chip(0x5B + second, ChipType::YM3526, index, 0);
    chip(0x5C + second, ChipType::Y8950, index, 0);
    chip(0x5E + second, ChipType::YMF262, index, 0);
    chip(0x5F + second, ChipType::YMF262, index, 1);
  }
  return t;
}

constexpr CommandTable kBefore160 = buildTable(true);
constexpr CommandTable kFrom160 = buildTable(false);

constexpr bool oneByteRange(const CommandTable& t) {
  for (unsigned c = 0; c < 256; ++c)
    if (isOneByteCommand(static_cast<Command>(c)) != (t[c].kind == CommandKind::Skip && t[c].operands == 0 &&
                                                      c >= kFirstOneByte && c <= kLastOneByte))
      return false;
  return true;
}
static_assert(oneByteRange(kBefore160) && oneByteRange(kFrom160), "the walk steps over 0x70-0x8F as one-byte runs");

}  // namespace

const CommandTable& commandTable(uint32_t version) { return version < 0x160 ? kBefore160 : kFrom160; }

}  // namespace tonecap::VGM
