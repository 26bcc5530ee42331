/*
 * Inflates a zlib stream of unknown size by retrying: each pass decodes the whole input again into
 * a larger buffer, until it fits, proves damaged or has filled the cap.
 */
#include "presets/module_unpack.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <new>

namespace tonecap {

bool unpackModule(std::span<const uint8_t> packed, std::vector<uint8_t>& out, std::string& error) {
  std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> d(
      libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
  if (!d) {
    error = "not enough memory to unpack";
    return false;
  }
  // Room from a guess, four times over each time it runs short.
  size_t room = std::min(kMaxModuleBytes, std::max<size_t>(packed.size() * 8, size_t{1} << 20));
  while (true) {
    try {
      out.assign(room, 0);
    } catch (const std::bad_alloc&) {
      error = "not enough memory to unpack";
      return false;
    }
    size_t got = 0;
    const libdeflate_result r =
        libdeflate_zlib_decompress(d.get(), packed.data(), packed.size(), out.data(), out.size(), &got);
    if (r == LIBDEFLATE_SUCCESS) {
      // The buffer was sized by guess, so it is cut to the bytes really produced.
      out.resize(got);
      return true;
    }
    if (r != LIBDEFLATE_INSUFFICIENT_SPACE) {
      error = "packed data is damaged";
      return false;
    }
    if (room == kMaxModuleBytes) {
      error = "unpacks to more than " + std::to_string(kMaxModuleBytes >> 20) + " MiB";
      return false;
    }
    // From 1 MiB the sizes run 4, 16, 64, 256 MiB. Clamping makes the last try land exactly on the
    // cap, which the equality test above relies on to end the loop.
    room = std::min(kMaxModuleBytes, room * 4);
  }
}

}  // namespace tonecap
