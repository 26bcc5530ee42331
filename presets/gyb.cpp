#include "presets/gyb.hpp"

#include <algorithm>
#include <cstring>

#include "presets/name_field.hpp"
#include "presets/presets.hpp"
#include "presets/read_support.hpp"
#include "presets/reader.hpp"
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

namespace {

// 28 operator registers (register order, slots 0-3 in each row), 0xB0 and,
// where the version has it, 0xB4.
ReadEntry gybInstrument(std::span<const uint8_t> d, bool b4) {
  ReadEntry e;
  for (size_t s = 0; s < 4; ++s) e.patch.op[s] = operatorFromRegisters(&d[s], 4);
  putChannelRegisters(e.patch, d[28], b4 ? d[29] : 0);
  return e;
}

}  // namespace

// The GYB signature and a header its readers take: version 1-3; for 1 and
// 2, at most 128 melody and 128 drum instruments.
bool sniffGyb(std::span<const uint8_t> bytes) {
  if (bytes.size() < 5 || bytes[0] != 0x1A || bytes[1] != 0x0C || bytes[2] < 1 || bytes[2] > 3) return false;
  return bytes[2] == 3 || (bytes[3] <= 128 && bytes[4] <= 128);
}

// Versions 1 and 2:
//   0x1A 0x0C, version, melody count M, drum count D, 256 map bytes,
//   (version 2: the LFO byte), M + D instruments of 30 bytes (version 1:
//   28 operator registers, 0xB0, transpose) or 32 (version 2: 0xB4 after
//   0xB0, then transpose and a pad byte), then M + D names (length byte,
//   the bytes).
// Version 3:
//   0x1A 0x0C 0x03, LFO byte, file size, bank offset, map offset (32-bit
//   little-endian); at the bank offset a 16-bit count, then each instrument:
//   its size (16-bit, counted from its own first byte), 28 operator
//   registers, 0xB0, 0xB4, transpose, flags (bit 0: a chord follows, a
//   count and that many notes), the name (length byte, the bytes).
ReadResult readGyb(std::span<const uint8_t> bytes) {
  if (bytes.size() < 3 || bytes[0] != 0x1A || bytes[1] != 0x0C) return rd::refused("no GYB signature");
  const uint8_t version = bytes[2];
  if (version < 1 || version > 3) return rd::refused("version " + std::to_string(version) + " unknown (1-3)");
  ReadResult r;
  r.detail = rd::versionText(version);
  if (version < 3) {
    rd::Cursor in(bytes, 3);
    const uint8_t melody = in.u8(), drums = in.u8();
    if (melody > 128 || drums > 128)
      return rd::refused(std::to_string(melody) + " melody and " + std::to_string(drums) +
                         " drum instruments, more than 128");
    in.skip(256 + (version == 2 ? 1 : 0));
    const size_t size = version == 2 ? 32 : 30;
    const size_t count = size_t{melody} + drums;
    if (!in.has(size * count))
      return rd::refused(std::to_string(count) + " instruments run past the end of the file");
    for (size_t i = 0; i < count; ++i) {
      ReadEntry e = gybInstrument(in.take(size), version == 2);
      e.entry = static_cast<uint32_t>(i);
      e.drum = i >= melody;
      r.entries.push_back(std::move(e));
    }
    for (size_t i = 0; i < count; ++i) {
      const uint8_t length = in.u8();
      const auto name = in.take(length);
      if (!in.ok()) return rd::refused("name " + std::to_string(i) + " runs past the end of the file");
      r.entries[i].name = rd::nameText(name);
    }
    return r;
  }
  rd::Cursor in(bytes, 4);
  const uint32_t fileSize = in.le32(), bankAt = in.le32();
  in.le32();  // map offset
  if (!in.ok()) return rd::refused("the header runs past the end of the file");
  if (fileSize != bytes.size())
    return rd::refused("file size field " + std::to_string(fileSize) + ", the file has " + std::to_string(bytes.size()));
  in.seek(bankAt);
  const uint16_t count = in.le16();
  if (!in.ok()) return rd::refused("bank offset " + std::to_string(bankAt) + " past the end of the file");
  for (size_t i = 0; i < count; ++i) {
    const size_t at = in.pos();
    const uint16_t size = in.le16();
    const std::string where = rd::entryWhere(i);
    if (!in.ok() || size < 35 || !rd::Cursor(bytes, at).has(size))
      return rd::refused(where + "size " + std::to_string(size) + " runs past the end of the file or its data");
    rd::Cursor patch(bytes.first(at + size), at + 2);
    ReadEntry e = gybInstrument(patch.take(30), true);
    patch.u8();  // transpose
    if (patch.u8() & 1) patch.skip(patch.u8());
    const uint8_t length = patch.u8();
    const auto name = patch.take(length);
    if (!patch.ok()) return rd::refused(where + "its data run past its size " + std::to_string(size));
    e.name = rd::nameText(name);
    e.entry = static_cast<uint32_t>(i);
    r.entries.push_back(std::move(e));
    in.seek(at + size);
  }
  return r;
}

}  // namespace tonecap
