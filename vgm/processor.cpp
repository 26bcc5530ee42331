#include "vgm/processor.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <zlib.h>

#include "util/console.hpp"
#include "util/fileio.hpp"

namespace tonecap {
namespace {

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

bool looksLikeGzip(std::span<const uint8_t> data) {
  return data.size() >= 18 && data[0] == 0x1F && data[1] == 0x8B;
}

std::optional<std::vector<uint8_t>> gunzip(std::span<const uint8_t> data) {
  if (!looksLikeGzip(data)) return std::nullopt;
  const size_t size = data.size();
  const uint8_t flg = data[3];
  const uint32_t expected = le32(data.data() + size - 4);  // ISIZE
  const size_t end = size - 8;                             // CRC-32 and ISIZE follow the stream

  // Member header: fixed 10 bytes, then the optional fields FLG announces.
  size_t pos = 10;
  if (flg & 0x04) {  // FEXTRA
    if (pos + 2 > end) return std::nullopt;
    pos += 2 + (data[pos] | static_cast<size_t>(data[pos + 1]) << 8);
  }
  for (uint8_t bit : {uint8_t{0x08}, uint8_t{0x10}}) {  // FNAME, FCOMMENT: zero-terminated
    if (!(flg & bit)) continue;
    while (pos < end && data[pos] != 0) ++pos;
    ++pos;
  }
  if (flg & 0x02) pos += 2;  // FHCRC
  if (pos > end) return std::nullopt;

  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return std::nullopt;

  // Room for ISIZE bytes at most, grown as the stream fills it so that a
  // bogus ISIZE costs nothing until the data is really there.
  std::vector<uint8_t> out;
  size_t produced = 0;
  const uint8_t* in = data.data() + pos;
  size_t inLeft = end - pos;
  int rc = Z_OK;
  while (true) {
    if (produced == out.size()) {
      if (out.size() >= expected) {
        // Full: the stream may still be finished with nothing more to write.
        uint8_t probe;
        zs.next_out = &probe;
        zs.avail_out = 1;
        zs.next_in = const_cast<Bytef*>(in);
        zs.avail_in = static_cast<uInt>(std::min<size_t>(inLeft, UINT_MAX));
        size_t before = zs.avail_in;
        rc = inflate(&zs, Z_NO_FLUSH);
        in += before - zs.avail_in;
        inLeft -= before - zs.avail_in;
        if (rc == Z_STREAM_END && zs.avail_out == 1) break;
        if (rc == Z_OK && zs.avail_out == 1 && zs.avail_in > 0) continue;  // header bits only
        inflateEnd(&zs);
        return std::nullopt;  // needs more room than ISIZE, or damaged
      }
      size_t grow = std::max<size_t>(out.size(), 1 << 16);
      out.resize(std::min<size_t>(expected, out.size() + grow));
    }
    zs.next_out = out.data() + produced;
    zs.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - produced, UINT_MAX));
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = static_cast<uInt>(std::min<size_t>(inLeft, UINT_MAX));
    size_t inBefore = zs.avail_in, outBefore = zs.avail_out;
    rc = inflate(&zs, Z_NO_FLUSH);
    in += inBefore - zs.avail_in;
    inLeft -= inBefore - zs.avail_in;
    produced += outBefore - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && inLeft == 0) {  // the stream ends early
      inflateEnd(&zs);
      return std::nullopt;
    }
    if (rc != Z_BUF_ERROR) {
      inflateEnd(&zs);
      return std::nullopt;
    }
  }
  inflateEnd(&zs);
  out.resize(produced);
  return out;
}

void Processor::load(std::string_view path) {
  std::vector<uint8_t> data = readWholeFile(path);
  if (looksLikeGzip(data)) {
    if (auto image = gunzip(data)) {
      data.clear();
      data.shrink_to_fit();
      parse(*image);
      return;
    }
  }
  parse(data);
}

void Processor::parse(std::span<const uint8_t> data) {
  const size_t size = data.size();
  lastWalked_ = false;
  header.fill(0);
  if (size) std::memcpy(header.data(), data.data(), std::min(size, header.size()));

  if (size < 4 || std::memcmp(data.data(), "Vgm ", 4) != 0) {
    print("VGM check failed");
    return;
  }
  version_ = le32(header.data() + 0x08);
  uint64_t pos = version_ < 0x150 ? 0x40 : 0x34 + uint64_t{le32(header.data() + 0x34)};
  print("VGM v" + hex(header[0x09]) + "." + hex(header[0x08]));
  lastWalked_ = true;

  const uint8_t* bytes = data.data();
  while (pos < size) {
    const VGM::Command code = bytes[pos];
    if (code == VGM::kEndOfSoundData) break;
    const uint64_t n = handler(data.subspan(static_cast<size_t>(pos) + 1), code);
    pos += 1 + n;  // 64 bits: never wraps, even for a data block of 4 GiB
  }
}

uint64_t CommandHandler::operator()(std::span<const uint8_t> ops, VGM::Command code) const {
  const VGM::CommandInfo info = VGM::commandInfo(code, owner_.version());
  switch (info.kind) {
    case VGM::CommandKind::YM2612Write:
      if (ops.size() < 2) return info.operands;  // cut short: runs past the end
      owner_.ym2612.write(code == VGM::kYM2612Port0 ? 0 : 1, ops[0], ops[1], owner_.fileCounter);
      return 2;
    case VGM::CommandKind::DataBlock:
      // 0x67 0x66 tt ss ss ss ss <data>; the type is not looked at.
      if (ops.empty()) return 1;
      if (ops[0] != VGM::kEndOfSoundData) return 0;
      if (ops.size() < 6) return 6;
      return 6 + uint64_t{le32(ops.data() + 2)};
    case VGM::CommandKind::Unsupported:
      print("\nUnsupported VGM command x" + hex(code) + "\n");
      return 0;
    case VGM::CommandKind::Skip: break;
  }
  return info.operands;
}

}  // namespace tonecap
