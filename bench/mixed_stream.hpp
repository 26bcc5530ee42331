#pragma once
// A large generated VGM image that looks like busy Mega Drive music: patch
// changes, frequency writes and key-ons on all six FM channels, PSG writes,
// DAC drums (0x52 0x2A and 0x80-0x8F from the data bank), waits of every kind
// and PCM data blocks.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tonecap::bench {

struct MixedStream {
  std::vector<uint8_t> image;  // the whole VGM file, header included
  uint64_t commands = 0;       // commands the walk meets, the final 0x66 included
};

// At least `bytes` bytes of commands.
MixedStream mixedStream(size_t bytes);

// FM music of one family alone, the same tune for each: five channels, a
// new patch on each every four bars (every register of the patch), the
// pitch, a carrier level and a key-on per channel and bar, waits of every
// kind, key-offs at the bar's end. The OPN tune plays a YM2612 (key-ons in
// 0x28), the OPL tune a YM3812 (key-ons in 0xB0-0xB8): the walk's cost per
// command of one family against the other.
enum class FmStreamFamily { Opn, Opl };
MixedStream fmStream(FmStreamFamily family, size_t bytes);

}  // namespace tonecap::bench
