#include "logs/gym.hpp"

#include <cstring>

#include "logs/inflate.hpp"

namespace tonecap {

bool looksLikeGymx(std::span<const uint8_t> image) {
  return image.size() >= 4 && std::memcmp(image.data(), "GYMX", 4) == 0;
}

bool looksLikeRawGym(std::span<const uint8_t> image) {
  bool anyWrite = false;
  size_t pos = 0;
  const size_t size = image.size();
  while (pos < size) {
    switch (image[pos]) {
      case 0: pos += 1; break;
      case 1:
      case 2:
        anyWrite = anyWrite || size - pos >= 3;
        pos += 3;
        break;
      case 3: pos += 2; break;
      default: return false;
    }
  }
  return anyWrite;  // the last command may run past the end: a file cut short
}

GymLog openGym(std::span<const uint8_t> image, uint64_t limit) {
  GymLog log;
  if (!looksLikeGymx(image)) {
    log.ok = true;
    return log;
  }
  log.gymx = true;
  if (image.size() < kGymxHeaderSize) {
    log.error = "header cut short";
    return log;
  }
  const uint32_t unpackedSize = le32(image.data() + 0x1A8);
  if (unpackedSize != 0) {
    log.compressed = true;
    Unpacked body = inflateZlib(image.subspan(kGymxHeaderSize), unpackedSize, limit);
    if (!body.ok) {
      log.error = "body: " + body.error;
      return log;
    }
    log.unpacked = std::move(body.bytes);
  }
  log.ok = true;
  return log;
}

}  // namespace tonecap
