#pragma once
// The S98 reader: the header with its device table, and the walk over the
// dump data, handing the writes of the FM devices on as ChipWrites.
//
// Header (little-endian 32-bit fields):
//
//   0x00  "S98" and the version digit '0', '1', '2' or '3'
//   0x04  timer numerator      \  one sync = numerator / denominator s
//   0x08  timer denominator    /  (0: 10 and 1000, a sync of 10 ms)
//   0x0C  compressed size      0: the dump data is stored plainly
//   0x10  tag offset (versions 0-2: the song title, often at 0x20)
//   0x14  dump data offset
//   0x18  loop point offset
//   0x1C  version 3: device count (0: one YM2608); not used before
//   0x20  versions 2 and 3: device table, 16 bytes a device:
//           +0 type   +4 clock   +8 pan (v3) / reserved (v2)
//           +C reserved (v3) / for the application (v2)
//
// Versions 0 and 1 have no device table: their one device is a YM2608 at
// 7987200 Hz, whatever follows the fixed header. Version 3 has as many
// devices as the count says. Version 2 lists devices up to an entry of type
// 0 (NONE), or the start of the dump data. A table that lists nothing means
// the one YM2608 too.
//
//   type  device                       followed as
//     1   PSG (YM2149)                 -
//     2   OPN (YM2203)                 YM2203
//     3   OPN2 (YM2612)                YM2612
//     4   OPNA (YM2608)                YM2608
//     5   OPM (YM2151)                 YM2151
//     6   OPLL (YM2413)                YM2413
//     7   OPL (YM3526)                 YM3526
//     8   OPL2 (YM3812)                YM3812
//     9   OPL3 (YMF262)                YMF262 (two ports)
//    15   PSG (AY-3-8910)              -
//    16   DCSG (SN76489)               -
//
// The first device of a type is chip 0 of that type, the second chip 1; a
// third one is stepped over like the devices that are not followed.
//
// Dump data, one command at a time:
//
//   00-7F aa dd   write dd to register aa of device (code >> 1), port (code & 1)
//   FF            one sync
//   FE vv...      n syncs: a count in 7-bit groups, low group first, bit 7 set
//                 on every byte but the last
//   FD            end (the player loops to the loop point; we stop)
//   80-FC         reserved: the walk stops
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fm/chip.hpp"
#include "logs/log_walk.hpp"

namespace tonecap {

struct S98Device {
  uint32_t type = 0;
  uint32_t clock = 0;
  friend bool operator==(const S98Device&, const S98Device&) = default;
};

// Where the write of one command code (0x00-0x7F) goes.
struct S98Route {
  bool followed = false;  // an FM device we shadow, on a port it has
  ChipId chip;
  uint8_t port = 0;
};

struct S98Header {
  bool ok = false;
  std::string error;  // why the header was refused, when !ok
  unsigned version = 0;
  uint32_t dataOffset = 0;
  uint32_t timerNumerator = 10, timerDenominator = 1000;
  // The followed chips with the clocks their devices give.
  struct Chip {
    ChipId chip;
    uint32_t clock = 0;
  };
  std::vector<Chip> chips;
  std::vector<S98Device> devices;  // as listed (or the implied YM2608)
  std::array<S98Route, 0x80> route{};

  // "S98 v3"
  std::string formatName() const { return "S98 v" + std::to_string(version); }
};

// True when the image starts with an S98 identification ("S98" and a digit).
bool looksLikeS98(std::span<const uint8_t> image);

// Reads the header and its device table. Refused (ok false, with a reason):
// an image shorter than the fixed header, a version other than 0 to 3, a
// compressed dump, a version 3 device table that runs past the end.
S98Header parseS98Header(std::span<const uint8_t> image);

// Walks the dump data from the header's data offset and hands every write
// to a followed device to `sink.write(const ChipWrite&)`, and the time of
// the syncs before it to `sink.setTime(samples at 44.1 kHz)`. Nothing beyond
// the image is read; a data offset at or past the end walks nothing.
template <class Sink>
WalkEnd walkS98(std::span<const uint8_t> image, const S98Header& header, Sink& sink) {
  const uint8_t* const p = image.data();
  const size_t size = image.size();
  size_t pos = header.dataOffset;
  uint64_t syncs = 0;
  // Time stops at the largest count rather than wrapping back to the start.
  auto advance = [&](uint64_t n) {
    syncs = n > UINT64_MAX - syncs ? UINT64_MAX : syncs + n;
    const unsigned __int128 samples =
        static_cast<unsigned __int128>(syncs) * 44100u * header.timerNumerator / header.timerDenominator;
    sink.setTime(samples > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(samples));
  };
  while (pos < size) {
    const uint8_t code = p[pos];
    if (code < 0x80) {
      if (size - pos < 3) return WalkEnd::Cut;
      const S98Route& r = header.route[code];
      if (r.followed) sink.write(ChipWrite{r.chip, r.port, p[pos + 1], p[pos + 2]});
      pos += 3;
    } else if (code == 0xFF) {
      ++pos;
      advance(1);
    } else if (code == 0xFE) {
      // n - 2 in 7-bit groups, low group first.
      ++pos;
      uint64_t n = 0;
      unsigned shift = 0;
      while (pos < size && (p[pos] & 0x80)) {
        if (shift < 57) n |= uint64_t{p[pos] & 0x7Fu} << shift;
        shift += 7;
        ++pos;
      }
      if (pos == size) return WalkEnd::Cut;
      if (shift < 57) n |= uint64_t{p[pos]} << shift;
      ++pos;
      advance(n + 2);
    } else if (code == 0xFD) {
      return WalkEnd::EndCommand;
    } else {
      return WalkEnd::Reserved;
    }
  }
  return WalkEnd::EndOfData;
}

}  // namespace tonecap
