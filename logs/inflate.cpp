#include "logs/inflate.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <new>

#include "util/fileio.hpp"

namespace tonecap {
namespace {

// Deflate expands at most 1032:1 (a 258-byte match per 2 bits or so); the
// zlib wrapper adds 6 bytes.
constexpr uint64_t kMaxDeflateRatio = 1032;

Unpacked fail(std::string why) { return {false, {}, std::move(why)}; }

}  // namespace

Unpacked inflateZlib(std::span<const uint8_t> data, uint64_t size, uint64_t limit) {
  limit = std::min(limit, kMaxUnpackedBytes);
  if (size > limit)
    return fail("unpacked size of " + std::to_string(size) + " bytes is past " + limitText(limit));
  if (size > uint64_t{data.size()} * kMaxDeflateRatio)
    return fail("unpacked size of " + std::to_string(size) + " bytes is more than " +
                std::to_string(data.size()) + " packed bytes can hold");
  std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> d(
      libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
  if (!d) return fail("not enough memory to unpack");
  Unpacked out;
  // A first guess from the packed size; each retry unpacks from the start
  // into four times the room, so all tries together cost less than one and
  // a half of the last.
  uint64_t room = std::min<uint64_t>(size, std::max<uint64_t>(uint64_t{data.size()} * 4, 1 << 20));
  while (true) {
    try {
      out.bytes.clear();
      if (room > out.bytes.capacity()) ByteBuffer().swap(out.bytes);  // the old room goes before the new comes
      out.bytes.resize(static_cast<size_t>(room));
    } catch (const std::bad_alloc&) {
      return fail("not enough memory to unpack " + std::to_string(room) + " bytes");
    }
    size_t got = 0;
    const libdeflate_result r =
        libdeflate_zlib_decompress(d.get(), data.data(), data.size(), out.bytes.data(), out.bytes.size(), &got);
    if (r == LIBDEFLATE_INSUFFICIENT_SPACE && room < size) {
      room = std::min(size, room * 4);
      continue;
    }
    if (r == LIBDEFLATE_INSUFFICIENT_SPACE) return fail("packed data unpacks to more bytes than announced");
    if (r != LIBDEFLATE_SUCCESS) return fail("packed data is damaged");
    if (got != size) return fail("packed data unpacks to fewer bytes than announced");
    out.bytes.resize(got);
    out.ok = true;
    return out;
  }
}

}  // namespace tonecap
