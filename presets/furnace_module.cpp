// Furnace module (.fur; Furnace's papers/format.md), as far as its
// instruments. The file is a zlib stream, or plain from "-Furnace module-".
//
//   header, 32 bytes: 16 "-Furnace module-", 2 version, 2 reserved,
//                     4 the song info's offset, 8 reserved
//   "INFO" (version < 240): id, size, then 14 bytes of the first song's
//     timing, 2 instruments, 2 wavetables, 2 samples, 4 patterns, 32 chip
//     ids, 32 volumes, 32 pannings, 128 chip flags, the name and author
//     (strings), 4 tuning, 20 flag bytes, then 4 bytes per instrument: its
//     block's offset.
//   "INF2" (version >= 240): id, size, 8 strings, 4 tuning, 1, 4 volume,
//     2 channels, 2 chips and 16 bytes per chip, 4 patchbay connections and
//     4 per connection, 1, then element lists (1 type, 4 count, 4 per
//     offset) up to type 0; type 4 lists the instruments.
// Each instrument: presets/furnace_ins.cpp.
#include <string>
#include <vector>

#include "presets/furnace_ins.hpp"
#include "presets/module_unpack.hpp"
#include "presets/read_bytes.hpp"
#include "presets/readers_modules.hpp"

namespace tonecap {
namespace {

constexpr std::string_view kMagic = "-Furnace module-";

// Skips a zero-terminated string; false when it does not end in the file.
bool skipString(const ByteView& v, size_t& at) {
  while (at < v.size() && v.u8(at) != 0) ++at;
  if (at >= v.size()) return false;
  ++at;
  return true;
}

// The instruments' block offsets, or the reason there are none.
bool instrumentOffsets(const ByteView& v, size_t info, uint16_t version, std::vector<uint32_t>& offsets,
                       std::string& why) {
  if (!v.has(info, 8)) {
    why = "the song info's offset points past the end";
    return false;
  }
  size_t at = info + 8;
  if (v.startsWith(info, "INFO")) {
    if (!v.has(at, 24)) {
      why = "the song info is cut short";
      return false;
    }
    const uint16_t count = v.u16le(at + 14);
    at += 24 + 32 * 3 + 128;
    if (!v.has(at, 0) || !skipString(v, at) || !skipString(v, at) || !v.has(at, 24 + 4 * size_t{count})) {
      why = "the song info is cut short";
      return false;
    }
    at += 24;
    for (uint16_t i = 0; i < count; ++i) offsets.push_back(v.u32le(at + 4 * i));
    return true;
  }
  if (!v.startsWith(info, "INF2") || version < 240) {
    why = "no song info block at its offset";
    return false;
  }
  for (int s = 0; s < 8; ++s)
    if (!skipString(v, at)) {
      why = "the song info is cut short";
      return false;
    }
  if (!v.has(at, 13)) {
    why = "the song info is cut short";
    return false;
  }
  const uint16_t chips = v.u16le(at + 11);
  at += 13 + 16 * size_t{chips};
  if (!v.has(at, 4)) {
    why = "the song info is cut short";
    return false;
  }
  const uint32_t connections = v.u32le(at);
  if (connections > v.size() / 4 || !v.has(at + 4, 4 * size_t{connections} + 1)) {
    why = "the patchbay runs past the end";
    return false;
  }
  at += 4 + 4 * size_t{connections} + 1;
  while (true) {
    if (!v.has(at, 1)) {
      why = "the element lists have no end";
      return false;
    }
    const uint8_t type = v.u8(at);
    if (type == 0) return true;
    if (!v.has(at + 1, 4)) {
      why = "the element lists have no end";
      return false;
    }
    const uint32_t count = v.u32le(at + 1);
    if (count > v.size() / 4 || !v.has(at + 5, 4 * size_t{count})) {
      why = "element list " + std::to_string(type) + " runs past the end";
      return false;
    }
    if (type == 4)
      for (uint32_t i = 0; i < count; ++i) offsets.push_back(v.u32le(at + 5 + 4 * i));
    at += 5 + 4 * size_t{count};
  }
}

}  // namespace

bool sniffFurnaceModule(std::span<const uint8_t> head) { return ByteView{head}.startsWith(0, kMagic); }

ReadResult readFurnaceModule(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> unpacked;
  if (!sniffFurnaceModule(bytes)) {
    std::string why;
    if (!unpackModule(bytes, unpacked, why)) return refused("not a Furnace module: " + why);
    bytes = unpacked;
    if (!sniffFurnaceModule(bytes)) return refused("no \"-Furnace module-\" signature");
  }
  const ByteView v{bytes};
  if (!v.has(0, 32)) return refused("shorter than the 32-byte module header");
  const uint16_t version = v.u16le(16);
  std::vector<uint32_t> offsets;
  std::string why;
  if (!instrumentOffsets(v, v.u32le(20), version, offsets, why)) return refused(why);
  ReadResult r;
  unsigned notFm = 0;
  for (uint32_t i = 0; i < offsets.size(); ++i) {
    const std::string label = "instrument " + std::to_string(i);
    if (!v.has(offsets[i], 0)) {
      r.notes.push_back(label + ": its offset points past the end: skipped");
      continue;
    }
    FurnaceInstrument ins = furnaceInstrument(bytes.subspan(offsets[i]));
    switch (ins.kind) {
      case FurnaceInstrument::Kind::NotFm:
        ++notFm;
        break;
      case FurnaceInstrument::Kind::OtherFm:
        r.notes.push_back(label + ": " + ins.why + " instrument skipped");
        break;
      case FurnaceInstrument::Kind::Damaged:
        r.notes.push_back(label + ": " + ins.why + ": skipped");
        break;
      case FurnaceInstrument::Kind::Fm:
        if (ins.opsOff) r.notes.push_back(label + ": operators switched off read as silent (tl 127)");
        ins.entry.entry = i;
        r.entries.push_back(std::move(ins.entry));
        break;
    }
  }
  if (notFm) r.notes.push_back(std::to_string(notFm) + " instruments that are not FM skipped");
  return r;
}

}  // namespace tonecap
