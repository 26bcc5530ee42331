#include "logs/s98.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace tonecap {
namespace {

constexpr size_t kFixedHeader = 0x20;
constexpr size_t kDeviceEntry = 16;
constexpr size_t kAddressableDevices = 0x80 / 2;  // command codes 00-7F, two ports each
constexpr S98Device kImpliedDevice{4, 7987200};  // YM2608 at the PC-98 clock

std::optional<ChipType> chipOfDevice(uint32_t type) {
  switch (type) {
    case 2: return ChipType::YM2203;
    case 3: return ChipType::YM2612;
    case 4: return ChipType::YM2608;
    case 5: return ChipType::YM2151;
    default: return std::nullopt;
  }
}

// Chips with one address/data pair: a write on the second port reaches nothing.
bool hasSecondPort(ChipType type) { return type != ChipType::YM2203 && familyOf(type) != Family::OPM; }

S98Header refuse(S98Header h, std::string why) {
  h.ok = false;
  h.error = std::move(why);
  return h;
}

}  // namespace

bool looksLikeS98(std::span<const uint8_t> image) {
  return image.size() >= 4 && std::memcmp(image.data(), "S98", 3) == 0 && image[3] >= '0' && image[3] <= '9';
}

S98Header parseS98Header(std::span<const uint8_t> image) {
  S98Header h;
  if (!looksLikeS98(image)) return refuse(std::move(h), "no S98 identification");
  h.version = static_cast<unsigned>(image[3] - '0');
  if (h.version > 3) return refuse(std::move(h), "unsupported version " + std::to_string(h.version));
  if (image.size() < kFixedHeader) return refuse(std::move(h), "header cut short");
  const uint8_t* p = image.data();
  if (le32(p + 0x0C) != 0) return refuse(std::move(h), "compressed dump data is not supported");
  h.dataOffset = le32(p + 0x14);
  // A field of 0 keeps its default: 10 / 1000 s.
  if (le32(p + 0x04) != 0) h.timerNumerator = le32(p + 0x04);
  if (le32(p + 0x08) != 0) h.timerDenominator = le32(p + 0x08);

  if (h.version == 3) {
    const uint64_t count = le32(p + 0x1C);
    if (kFixedHeader + count * kDeviceEntry > image.size())
      return refuse(std::move(h), "device table runs past the end of the file");
    for (uint64_t i = 0; i < std::min<uint64_t>(count, kAddressableDevices); ++i) {
      const uint8_t* e = p + kFixedHeader + i * kDeviceEntry;
      h.devices.push_back({le32(e), le32(e + 4)});
    }
  } else if (h.version == 2) {
    // Entries up to a type 0, none of them reaching into the dump data.
    const size_t limit = std::min<size_t>(image.size(), h.dataOffset);
    for (size_t i = 0; i < kAddressableDevices; ++i) {
      const size_t at = kFixedHeader + i * kDeviceEntry;
      if (at + kDeviceEntry > limit || le32(p + at) == 0) break;
      h.devices.push_back({le32(p + at), le32(p + at + 4)});
    }
  }
  // Versions 0 and 1 always, the others when their table lists nothing.
  if (h.devices.empty()) h.devices.push_back(kImpliedDevice);

  std::array<uint8_t, kChipTypeCount> seen{};
  for (size_t d = 0; d < h.devices.size(); ++d) {
    const std::optional<ChipType> type = chipOfDevice(h.devices[d].type);
    if (!type) continue;
    const uint8_t index = seen[static_cast<unsigned>(*type)]++;
    if (index > 1) continue;  // a third chip of a type has no shadow
    const ChipId chip{*type, index};
    h.chips.push_back({chip, h.devices[d].clock});
    h.route[2 * d] = {true, chip, 0};
    if (hasSecondPort(*type)) h.route[2 * d + 1] = {true, chip, 1};
  }
  h.ok = true;
  return h;
}

}  // namespace tonecap
