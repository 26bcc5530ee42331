#pragma once
// Unpacking of zlib streams (RFC 1950) whose unpacked size is known in
// advance, through libdeflate.
#include <cstdint>
#include <span>
#include <string>

#include "util/byte_buffer.hpp"

namespace tonecap {

// No image is unpacked past this size.
inline constexpr uint64_t kMaxUnpackedBytes = uint64_t{1} << 32;

struct Unpacked {
  bool ok = false;
  ByteBuffer bytes;
  std::string error;  // why it failed, when !ok
};

// Unpacks `data`, which must hold one zlib stream of exactly `size` bytes.
// Refused before any room is taken: a size past `limit` (at most
// kMaxUnpackedBytes), or more than a deflate stream of this length can
// produce (a damaged size field). The size is a claim, not a promise: room
// grows with what the stream gives (four times over each time it runs
// short), so a damaged stream that claims much fails having taken little.
// A damaged stream, one of another length, or no memory fails too.
Unpacked inflateZlib(std::span<const uint8_t> data, uint64_t size, uint64_t limit = kMaxUnpackedBytes);

}  // namespace tonecap
