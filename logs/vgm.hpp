#pragma once
// The VGM reader: the header, and the walk over the command stream that
// hands every write to an FM chip on as a ChipWrite.
//
// Header fields read (little-endian), each only when it lies before the
// command data:
//   0x00  "Vgm "           identification
//   0x08  version (BCD)    0x150 = 1.50
//   0x10  YM2413 clock     bit 31: the chip is a VRC7
//   0x2C  YM2612 clock     bit 31: the chip is a YM3438
//   0x30  YM2151 clock     bit 31: the chip is a YM2164
//   0x34  data offset      relative to 0x34; used from version 1.50 on:
//                          0 (not set) starts the commands at 0x40, as in
//                          older versions, and one inside the fixed header
//                          at 0x38, as libvgm reads them
//   0x44  YM2203 clock
//   0x48  YM2608 clock
//   0x4C  YM2610 clock     bit 31: the chip is a YM2610B
//   0x50  YM3812 clock
//   0x54  YM3526 clock
//   0x58  Y8950 clock
//   0x5C  YMF262 clock
//   0x60  YMF278B clock
// A clock's bit 30 says the log has two such chips; bits 29-0 are the
// clock in Hz (0: the chip's usual one).
//
// A sink has `write(const ChipWrite&)` and `setTime(uint64_t samples)`.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fm/chip.hpp"
#include "logs/command.hpp"
#include "logs/log_walk.hpp"

namespace tonecap {

bool looksLikeVgm(std::span<const uint8_t> image);

struct VgmHeader {
  uint32_t version = 0;
  uint64_t start = 0;  // offset of the first command
  // The chips the header gives a clock or a variant for: the chip (the
  // variant's type when its bit is set) and its clock (0: none given).
  struct Chip {
    ChipId chip;
    uint32_t clock = 0;
  };
  std::vector<Chip> chips;

  // "VGM v1.71"
  std::string formatName() const;
};

// The header of an image that looksLikeVgm.
VgmHeader readVgmHeader(std::span<const uint8_t> image);

// At most this many "Unsupported VGM command" lines are kept per file;
// then comes the number of those left out.
constexpr uint64_t kUnsupportedShown = 16;

// "Unsupported VGM command xNN\n": a line for after the file's own.
std::string unsupportedCommandNote(uint8_t code);

namespace vgm_detail {

// How many bytes from p (at most n) are one-byte commands, and the samples
// they wait (0x7n: n + 1; 0x8n, a DAC write: n), added to `samples`. Most of a
// log with sampled drums or speech is runs of these, so they are tested 16
// at a time.
inline size_t oneByteRun(const uint8_t* p, size_t n, uint64_t& samples) {
  size_t i = 0;
#if defined(__SSE2__)
  // Unsigned (b - 0x70) < 0x20, as a signed compare after flipping bit 7.
  const __m128i first = _mm_set1_epi8(static_cast<char>(VGM::kFirstOneByte));
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i bound = _mm_set1_epi8(static_cast<char>((VGM::kLastOneByte - VGM::kFirstOneByte + 1) ^ 0x80));
  const __m128i low = _mm_set1_epi8(0x0F), one = _mm_set1_epi8(1), zero = _mm_setzero_si128();
  const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i sum = zero;
  for (; i + 16 <= n;) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i in = _mm_cmplt_epi8(_mm_xor_si128(_mm_sub_epi8(x, first), flip), bound);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(in));
    // Each byte's wait: its low nibble, and 1 more for 0x7n (bit 7 clear).
    __m128i wait = _mm_add_epi8(_mm_and_si128(x, low), _mm_and_si128(_mm_srli_epi16(_mm_andnot_si128(x, flip), 7), one));
    if (mask == 0xFFFF) {
      sum = _mm_add_epi64(sum, _mm_sad_epu8(wait, zero));
      i += 16;
      continue;
    }
    // The run ends in these 16: the waits of the bytes before its end.
    const int run = __builtin_ctz(~mask);
    wait = _mm_and_si128(wait, _mm_cmplt_epi8(lane, _mm_set1_epi8(static_cast<char>(run))));
    sum = _mm_add_epi64(sum, _mm_sad_epu8(wait, zero));
    i += static_cast<size_t>(run);
    samples += static_cast<uint64_t>(_mm_cvtsi128_si64(sum)) +
               static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
    return i;
  }
  samples += static_cast<uint64_t>(_mm_cvtsi128_si64(sum)) +
             static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
#endif
  // The last bytes of the data, fewer than 16 (all of them without SSE2).
  for (; i < n && VGM::isOneByteCommand(p[i]); ++i) samples += VGM::kOneByteWait[p[i] - VGM::kFirstOneByte];
  return i;
}

// The one-byte commands from `pos` (one of them) on: their waits added to
// `samples`, and the position after them. Most runs are one or two long,
// taken one by one; longer ones go to the vector scan.
inline uint64_t waitsFrom(const uint8_t* bytes, uint64_t pos, uint64_t size, uint64_t& samples) {
  samples += VGM::kOneByteWait[bytes[pos] - VGM::kFirstOneByte];
  if (++pos < size && VGM::isOneByteCommand(bytes[pos])) {
    samples += VGM::kOneByteWait[bytes[pos] - VGM::kFirstOneByte];
    if (++pos < size && VGM::isOneByteCommand(bytes[pos]))
      pos += oneByteRun(bytes + pos, static_cast<size_t>(size - pos), samples);
  }
  return pos;
}

}  // namespace vgm_detail

// The command walk from the header's start to the end of the data or the
// end command: every write to an FM chip of the command table is handed to
// the sink, with the time of the waits before it. A command whose operands
// run past the end ends the walk. Adds a line to `notes` for each of the
// first kUnsupportedShown unsupported codes and returns how many it met in
// all.
template <class Sink>
uint64_t walkVgm(std::span<const uint8_t> data, const VgmHeader& header, Sink& sink, std::vector<std::string>& notes) {
  using VGM::CommandKind;
  const VGM::CommandTable& table = VGM::commandTable(header.version);
  const uint8_t* bytes = data.data();
  const uint64_t size = data.size();
  uint64_t unsupported = 0;
  uint64_t pos = header.start;  // 64 bits: it never wraps, even past a data block of 4 GiB
  uint64_t now = 0;
  while (pos < size) {
    const uint8_t code = bytes[pos];
    const VGM::CommandInfo& info = table[code];
    // The common cases first, as plain branches: FM writes go to the sink;
    // waits and the writes of other chips step by their length alone.
    if (info.kind == CommandKind::ChipWrite) {
      if (pos + 3 > size) return unsupported;  // cut short
      // A DAC sample changes no patch and keys nothing: it is stepped over.
      // A sink that keeps its chips by capture slot takes the table's slot.
      if (!info.dac || bytes[pos + 1] != VGM::kDacData) {
        if constexpr (requires { sink.write(unsigned{}, uint8_t{}, uint8_t{}, uint8_t{}); })
          sink.write(unsigned{info.slot}, info.port, bytes[pos + 1], bytes[pos + 2]);
        else
          sink.write(ChipWrite{info.chip, info.port, bytes[pos + 1], bytes[pos + 2]});
      }
      pos += 3;
      // A write is mostly followed by one or two one-byte waits, or by a run
      // of DAC bytes. The walk is bound by the chain from one command's
      // position to the next, so they are taken in this same step, the first
      // two one by one: the vector scan would only lengthen the chain.
      if (pos < size && VGM::isOneByteCommand(bytes[pos])) {
        pos = vgm_detail::waitsFrom(bytes, pos, size, now);
        sink.setTime(now);
      }
      continue;
    }
    if (VGM::isOneByteCommand(code)) {
      pos = vgm_detail::waitsFrom(bytes, pos, size, now);
      sink.setTime(now);
      continue;
    }
    if (info.kind == CommandKind::Skip) {
      if (info.wait) {
        if (code == VGM::kWait) {
          if (pos + 3 > size) return unsupported;
          now += static_cast<uint64_t>(bytes[pos + 1] | bytes[pos + 2] << 8);
        } else {
          now += info.wait;
        }
        sink.setTime(now);
      }
      pos += 1 + uint64_t{info.operands};
      continue;
    }
    switch (info.kind) {
      case CommandKind::End: return unsupported;
      case CommandKind::DataBlock: {
        // 0x67 0x66 tt ss ss ss ss <data>; the type is not looked at. Bit 31
        // of the size marks a block of the second chip of a pair.
        const uint64_t left = size - pos - 1;
        if (left == 0) return unsupported;
        if (bytes[pos + 1] != VGM::kEndOfSoundData) {
          pos += 1;
          break;
        }
        if (left < 6) return unsupported;
        pos += 7 + uint64_t{le32(bytes + pos + 3) & 0x7FFFFFFFu};
        break;
      }
      case CommandKind::PortWrite: {
        // pp aa dd; ports 0 and 1 reach the FM part, port 2 the wavetable.
        if (pos + 4 > size) return unsupported;  // cut short
        const uint8_t pp = bytes[pos + 1];
        if ((pp & 0x7F) <= 1)
          sink.write(ChipWrite{{info.chip.type, static_cast<uint8_t>(pp >> 7)}, static_cast<uint8_t>(pp & 1),
                               bytes[pos + 2], bytes[pos + 3]});
        pos += 4;
        break;
      }
      case CommandKind::Unsupported:
        if (++unsupported <= kUnsupportedShown) notes.push_back(unsupportedCommandNote(code));
        pos += 1;
        break;
      case CommandKind::Skip:
      case CommandKind::ChipWrite: break;  // taken above
    }
  }
  return unsupported;
}

}  // namespace tonecap
