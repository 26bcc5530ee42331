#include "presets/gyb.hpp"

#include <algorithm>
#include <cstring>

#include "presets/name_field.hpp"
#include "presets/presets.hpp"
#include "presets/register_image.hpp"

namespace tonecap {

namespace {

constexpr size_t kHeaderSize = 0x106;  // signature .. global byte
constexpr size_t kTrailerSize = 4;

}  // namespace

std::array<uint8_t, 32> gybInstrumentData(const FmPatch& p) {
  std::array<uint8_t, 32> d{};
  const auto ops = channelOperatorImage(p);
  std::copy(ops.begin(), ops.end(), d.begin());
  d[28] = regB0(p);
  d[29] = static_cast<uint8_t>(0xC0 | regB4(p));  // both outputs on
  return d;
}

std::vector<uint8_t> gybBytes(std::span<const NamedPatch> patches) {
  const size_t count = std::min(patches.size(), kGybMaxInstruments);
  patches = patches.first(count);
  size_t size = kHeaderSize + kTrailerSize;
  for (const NamedPatch& n : patches) size += 33 + utf8Prefix(n.name, 255).size();

  std::vector<uint8_t> b(size, 0);
  b[0] = 0x1A;
  b[1] = 0x0C;
  b[2] = 2;  // version
  b[3] = static_cast<uint8_t>(count);
  b[4] = 0;  // no drum instruments
  for (size_t i = 0; i < 128; ++i) {
    b[5 + 2 * i] = i < count ? static_cast<uint8_t>(i) : 0xFF;
    b[6 + 2 * i] = 0xFF;
  }
  b[0x105] = 0;  // LFO off

  size_t pos = kHeaderSize;
  for (const NamedPatch& n : patches) {
    const auto data = gybInstrumentData(n.patch->patch);
    std::copy(data.begin(), data.end(), b.begin() + static_cast<std::ptrdiff_t>(pos));
    pos += data.size();
  }
  for (const NamedPatch& n : patches) {
    const std::string_view name = utf8Prefix(n.name, 255);
    b[pos++] = static_cast<uint8_t>(name.size());
    // memcpy, not a copy from char to uint8_t that goes byte by byte.
    if (!name.empty()) std::memcpy(b.data() + pos, name.data(), name.size());
    pos += name.size();
  }
  return b;  // the last four bytes stay 0
}

}  // namespace tonecap
