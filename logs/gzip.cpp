#include "logs/gzip.hpp"

#include <algorithm>
#include <libdeflate.h>

namespace tonecap {
namespace {

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

constexpr uint8_t kFhcrc = 0x02, kFextra = 0x04, kFname = 0x08, kFcomment = 0x10, kReserved = 0xE0;
constexpr size_t kTrailer = 8;        // CRC32, ISIZE
constexpr size_t kSmallestMember = 18;  // header, an empty stored block's worth, trailer

// Length of the member header at the start of `m`, or 0 when it is not one.
size_t memberHeader(std::span<const uint8_t> m) {
  if (m.size() < kSmallestMember || m[0] != 0x1F || m[1] != 0x8B || m[2] != 8) return 0;  // CM 8: deflate
  const uint8_t flg = m[3];
  if (flg & kReserved) return 0;
  const size_t end = m.size() - kTrailer;
  size_t pos = 10;
  if (flg & kFextra) {
    if (pos + 2 > end) return 0;
    pos += 2 + (m[pos] | static_cast<size_t>(m[pos + 1]) << 8);
  }
  for (uint8_t bit : {kFname, kFcomment}) {
    if (!(flg & bit)) continue;
    while (pos < end && m[pos] != 0) ++pos;
    ++pos;  // the terminating zero
  }
  if (flg & kFhcrc) pos += 2;
  return pos > end ? 0 : pos;
}

bool allZero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

bool looksLikeGzip(std::span<const uint8_t> data) {
  return data.size() >= kSmallestMember && data[0] == 0x1F && data[1] == 0x8B;
}

Inflater::~Inflater() {
  if (d_) libdeflate_free_decompressor(d_);
}

GzipResult Inflater::gunzip(std::span<const uint8_t> data, ByteBuffer& out, uint64_t limit) {
  limit = std::min(limit, kMaxVgmImage);
  // The last four bytes are the ISIZE of the last (usually the only) member:
  // its output is that many bytes plus a multiple of 4 GiB, so a claim above
  // the limit is refused before anything is inflated, and an honest one sizes
  // the output exactly. Deflate packs at most 1032 bytes into one: a larger
  // claim is no trailer of these bytes (a cut file, say), and the stream is
  // inflated, within the limit, to tell what it is.
  const uint64_t lastIsize = data.size() >= 4 ? le32(data.data() + data.size() - 4) : 0;
  if (lastIsize > limit && lastIsize <= uint64_t{data.size()} * 1032) return GzipResult::TooLarge;

  if (!d_ && !(d_ = libdeflate_alloc_decompressor())) return GzipResult::OutOfMemory;

  size_t produced = 0;
  size_t pos = 0;
  try {
    while (true) {
      const std::span<const uint8_t> m = data.subspan(pos);
      const size_t header = memberHeader(m);
      if (header == 0) return GzipResult::Damaged;
      const uint8_t* in = m.data() + header;
      const size_t inLeft = m.size() - header;  // the stream's end is found by inflating

      // Room for the member: the trailer's claim for the first member (exact
      // for a single one, but never more than a deflate stream of this size
      // can expand to: 1032 times), else a guess from the packed size. When
      // it falls short the room grows and the member is inflated again, up to
      // the limit.
      const uint64_t claim = std::min(lastIsize, uint64_t{inLeft} * 1032);
      uint64_t room = pos == 0 && claim ? claim : std::max<uint64_t>(uint64_t{inLeft} * 4, 1 << 20);
      size_t inUsed = 0, outUsed = 0;
      while (true) {
        const uint64_t avail = std::min<uint64_t>(room, limit - produced);
        // The buffer grows by doubling, never past the limit: each member
        // adds to the image without moving the whole of it again.
        const uint64_t need = produced + avail;
        if (need > out.capacity()) {
          out.resize(produced);  // only what is held moves
          out.reserve(static_cast<size_t>(std::min(limit, std::max(need, uint64_t{out.capacity()} * 2))));
        }
        out.resize(static_cast<size_t>(need));
        const libdeflate_result r = libdeflate_deflate_decompress_ex(d_, in, inLeft, out.data() + produced,
                                                                      static_cast<size_t>(avail), &inUsed, &outUsed);
        if (r == LIBDEFLATE_SUCCESS) break;
        if (r != LIBDEFLATE_INSUFFICIENT_SPACE) return GzipResult::Damaged;
        if (avail == limit - produced) return GzipResult::TooLarge;
        room = std::max<uint64_t>(room * 4, 1 << 20);
      }

      if (inLeft - inUsed < kTrailer) return GzipResult::Damaged;  // cut after the stream
      const uint8_t* trailer = in + inUsed;
      if (libdeflate_crc32(0, out.data() + produced, outUsed) != le32(trailer)) return GzipResult::CrcMismatch;
      if (static_cast<uint32_t>(outUsed) != le32(trailer + 4)) return GzipResult::SizeMismatch;
      produced += outUsed;
      pos += header + inUsed + kTrailer;

      const std::span<const uint8_t> rest = data.subspan(pos);
      if (allZero(rest)) break;  // the end, or padding
    }
  } catch (const std::bad_alloc&) {
    return GzipResult::OutOfMemory;
  }
  out.resize(produced);
  return GzipResult::Ok;
}

std::optional<std::vector<uint8_t>> gunzip(std::span<const uint8_t> data, uint64_t limit) {
  Inflater inflater;
  ByteBuffer out;
  if (inflater.gunzip(data, out, limit) != GzipResult::Ok) return std::nullopt;
  return std::vector<uint8_t>(out.begin(), out.end());
}

std::string gzipRefusal(GzipResult result, uint64_t limit) {
  switch (result) {
    case GzipResult::CrcMismatch: return "gzip check failed: CRC-32 mismatch";
    case GzipResult::SizeMismatch: return "gzip check failed: size mismatch";
    case GzipResult::TooLarge:
      if (limit >= kMaxVgmImage) return "gzip check failed: unpacks to more than 4 GiB";
      return "gzip check failed: unpacks to more than the memory limit of " +
             (limit % (1 << 20) ? std::to_string(limit) + " bytes" : std::to_string(limit >> 20) + " MiB");
    case GzipResult::OutOfMemory: return "gzip check failed: out of memory";
    case GzipResult::Ok:
    case GzipResult::Damaged: break;
  }
  return {};
}

}  // namespace tonecap
