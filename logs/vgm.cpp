#include "logs/vgm.hpp"

#include <algorithm>
#include <cstring>

#include "util/console.hpp"

namespace tonecap {
namespace {

// The clock fields of the chips a log can name a variant or a clock for.
struct ClockField {
  ChipType type;
  size_t at;
  ChipType variant;  // bit 31 set
};
constexpr ClockField kClockFields[] = {
    {ChipType::YM2612, 0x2C, ChipType::YM3438}, {ChipType::YM2151, 0x30, ChipType::YM2164},
    {ChipType::YM2203, 0x44, ChipType::YM2203}, {ChipType::YM2608, 0x48, ChipType::YM2608},
    {ChipType::YM2610, 0x4C, ChipType::YM2610B}, {ChipType::YM2413, 0x10, ChipType::VRC7},
    {ChipType::YM3812, 0x50, ChipType::YM3812},  {ChipType::YM3526, 0x54, ChipType::YM3526},
    {ChipType::Y8950, 0x58, ChipType::Y8950},    {ChipType::YMF262, 0x5C, ChipType::YMF262},
    {ChipType::YMF278B, 0x60, ChipType::YMF278B},
};

}  // namespace

bool looksLikeVgm(std::span<const uint8_t> image) {
  return image.size() >= 4 && std::memcmp(image.data(), "Vgm ", 4) == 0;
}

VgmHeader readVgmHeader(std::span<const uint8_t> image) {
  // The first 256 bytes, zero past a shorter image.
  std::array<uint8_t, 256> head{};
  std::memcpy(head.data(), image.data(), std::min(image.size(), head.size()));
  VgmHeader h;
  h.version = le32(head.data() + 0x08);
  const uint32_t offset = h.version < 0x150 ? 0 : le32(head.data() + 0x34);
  h.start = offset == 0 ? 0x40 : std::max<uint64_t>(0x38, 0x34 + uint64_t{offset});
  // Clock fields past the start of the commands are command bytes, not clocks.
  for (const ClockField& f : kClockFields) {
    if (f.at + 4 > h.start || f.at + 4 > image.size()) continue;
    const uint32_t field = le32(head.data() + f.at);
    const ChipType type = field & 0x80000000u ? f.variant : f.type;
    for (uint8_t index : {0, 1}) h.chips.push_back({{type, index}, field & 0x3FFFFFFFu});
  }
  return h;
}

std::string VgmHeader::formatName() const {
  return "VGM v" + hex(static_cast<uint8_t>(version >> 8)) + "." + hex(static_cast<uint8_t>(version));
}

std::string unsupportedCommandNote(uint8_t code) {
  // Written in place, without the temporaries of a concatenation.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string note;
  note.reserve(28);  // one allocation: the whole line
  note = "Unsupported VGM command x";
  if (code >= 0x10) note += kDigits[code >> 4];
  note += kDigits[code & 0xF];
  note += '\n';
  return note;
}

}  // namespace tonecap
