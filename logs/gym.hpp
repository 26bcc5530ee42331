#pragma once
// The GYM reader: plain GYM logs and GYMX (a header in front, the body
// optionally zlib-compressed), walked into writes to the first YM2612.
//
// GYMX header, 428 bytes (little-endian numbers, texts zero-padded and
// possibly all blank):
//
//   0x000  "GYMX"
//   0x004  song title, 32 bytes
//   0x024  game, 32 bytes
//   0x044  publisher, 32 bytes
//   0x064  emulator, 32 bytes
//   0x084  dumper, 32 bytes
//   0x0A4  comment, 256 bytes
//   0x1A4  loop start frame, 32 bits (0: no loop)
//   0x1A8  unpacked size, 32 bits: 0 when the body is stored plainly, else
//          the body is a zlib stream that unpacks to this many bytes
//   0x1AC  body
//
// Body, one command at a time (one frame is 1/60 s):
//
//   00        wait one frame
//   01 aa dd  YM2612 port 0: write dd to register aa
//   02 aa dd  YM2612 port 1: write dd to register aa
//   03 dd     PSG write (stepped over)
//   04-FF     not defined: stepped over one byte at a time
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fm/chip.hpp"
#include "logs/log_walk.hpp"
#include "util/byte_buffer.hpp"

namespace tonecap {

inline constexpr size_t kGymxHeaderSize = 428;

struct GymLog {
  bool ok = false;
  std::string error;  // why the log was refused, when !ok
  bool gymx = false;
  bool compressed = false;
  ByteBuffer unpacked;  // the body of a compressed GYMX

  // "GYM" or "GYMX"
  std::string formatName() const { return gymx ? "GYMX" : "GYM"; }
  // The command stream of `image` (the image this log was opened from).
  std::span<const uint8_t> body(std::span<const uint8_t> image) const {
    if (compressed) return unpacked;
    return gymx ? image.subspan(kGymxHeaderSize) : image;
  }
};

// True when the image starts with "GYMX".
bool looksLikeGymx(std::span<const uint8_t> image);

// A plain GYM has no identification; this is the test by content: a stream
// of defined commands only, with at least one whole YM2612 write among
// them. The last command may be cut short (a file cut in the middle of a
// command), as a cut VGM, S98 or GYMX log is walked up to the cut.
bool looksLikeRawGym(std::span<const uint8_t> image);

// Opens a GYMX (by its identification) or else a plain GYM, unpacking a
// compressed GYMX body. Refused (ok false, with a reason): a GYMX shorter
// than its header, a body whose unpacked size (as the header gives it) is
// past `limit`, checked before any room is taken for it, and a body that
// does not unpack to that size.
GymLog openGym(std::span<const uint8_t> image, uint64_t limit = uint64_t{1} << 32);

// Walks a GYM command stream and hands every YM2612 write to
// `sink.write(const ChipWrite&)` as a write to the first YM2612, and the
// time of the frames before it to `sink.setTime(samples at 44.1 kHz)`.
template <class Sink>
WalkEnd walkGym(std::span<const uint8_t> body, Sink& sink) {
  const uint8_t* const p = body.data();
  const size_t size = body.size();
  size_t pos = 0;
  uint64_t now = 0;
  while (pos < size) {
    const uint8_t code = p[pos];
    if (code == 1 || code == 2) {
      if (size - pos < 3) return WalkEnd::Cut;
      sink.write(ChipWrite{kFirstYM2612, static_cast<uint8_t>(code - 1), p[pos + 1], p[pos + 2]});
      pos += 3;
    } else if (code == 3) {
      if (size - pos < 2) return WalkEnd::Cut;
      pos += 2;
    } else {
      if (code == 0) sink.setTime(now += 735);  // a frame: 1/60 s
      ++pos;  // or an undefined byte
    }
  }
  return WalkEnd::EndOfData;
}

}  // namespace tonecap
