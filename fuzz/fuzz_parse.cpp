// libFuzzer target for the log reader: the header check and command walk of
// VGM, S98 and GYM (told apart by content), gzip unpacking, and the whole file
// path through LogReader::load.
//
// The first byte of an input picks the path, the rest is the file:
//
//   first byte & 3   path
//   0, 1             LogReader::parse on the bytes as they are
//   2                gunzip (checked against an independent zlib inflate of
//                    every member), then parse what load would parse
//   3                write the bytes to a temporary file and load it
//   first byte & 0xC  0: the file is walked twice (see below)
//
// Built with TONECAP_FUZZ_GZIP it is the gzip target: no selector byte,
// every input takes path 2 and is walked once.
//
// The run's result is checked afterwards: the capture index agrees with the
// instrument list. One input in four (bits 3-2 of the first byte clear, as
// in most seeds) is walked as a run of two files (file ids 0, then 1, with a
// shadow reset between them, as the batch run does), and the second,
// identical file must add no audible patch. The second walk is the costliest
// part of an input, and the fuzzer still reaches it from any input by
// clearing two bits. A failed check aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "fuzz/fuzz_check.hpp"
#include "util/console.hpp"
#include "batch/log_reader.hpp"

namespace {

using tonecap::LogReader;
using tonecap::InstrumentList;

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A scratch file for the load path, one name per process. It lives only
// while an input is walked: written fresh, loaded, removed. Kept in memory
// (/dev/shm) where there is one, so that a run is not paced by the disk.
class ScratchFile {
public:
  ScratchFile() {
    std::error_code ec;
    const std::filesystem::path shm = "/dev/shm";
    const auto dir = std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
    path_ = (dir / ("tonecap-fuzz-" + std::to_string(::getpid()) + ".vgm")).string();
  }
  ~ScratchFile() { remove(); }
  const std::string& path() const { return path_; }
  bool write(std::span<const uint8_t> bytes) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
  }
  void remove() const {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }

private:
  std::string path_;
};

// Output bound for both inflaters: keeps every input's allocations small.
constexpr uint64_t kImageLimit = uint64_t{1} << 20;

// Reference unpacking, written independently of the reader with zlib: each
// member's header skipped by its flags, the raw stream inflated, its CRC-32
// and length checked against the member's trailer, the outputs joined; zero
// bytes after the last member are padding. More than kImageLimit bytes of
// output fails, as does anything else that is not a clean end. The output
// lives in one buffer for every input, grown as needed and never zeroed
// again: a fresh one per input cost a megabyte of page faults.
std::optional<std::span<const uint8_t>> referenceGunzip(std::span<const uint8_t> d) {
  static std::vector<uint8_t> room;
  size_t end = 0;  // room[0, end) is the output so far
  size_t at = 0;
  while (true) {
    const std::span<const uint8_t> m = d.subspan(at);
    if (m.size() < 18 || m[0] != 0x1F || m[1] != 0x8B || m[2] != 8 || (m[3] & 0xE0)) return std::nullopt;
    const size_t fieldsEnd = m.size() - 8;
    const uint8_t flg = m[3];
    uint64_t pos = 10;
    if (flg & 0x04) {
      if (pos + 2 > fieldsEnd) return std::nullopt;
      pos += 2 + (m[pos] | (m[pos + 1] << 8));
    }
    for (uint8_t bit : {uint8_t{0x08}, uint8_t{0x10}}) {
      if (!(flg & bit)) continue;
      const auto from = m.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(pos, fieldsEnd));
      const auto zero = std::find(from, m.begin() + static_cast<std::ptrdiff_t>(fieldsEnd), uint8_t{0});
      if (zero == m.begin() + static_cast<std::ptrdiff_t>(fieldsEnd)) return std::nullopt;  // no terminator
      pos = static_cast<uint64_t>(zero - m.begin()) + 1;
    }
    if (flg & 0x02) pos += 2;
    if (pos > fieldsEnd) return std::nullopt;

    // One raw-inflate stream for every member of every input, reset for
    // each: its window is allocated once.
    static z_stream zs = [] {
      z_stream z{};
      FUZZ_CHECK(inflateInit2(&z, -MAX_WBITS) == Z_OK);
      return z;
    }();
    FUZZ_CHECK(inflateReset(&zs) == Z_OK);
    const size_t base = end;
    zs.next_in = const_cast<Bytef*>(m.data() + pos);
    zs.avail_in = static_cast<uInt>(m.size() - pos);
    // At most kImageLimit + 1 bytes of room: output that fills it is past
    // the bound.
    const size_t bound = kImageLimit + 1;
    int rc = Z_OK;
    while (rc == Z_OK) {
      if (base + zs.total_out == room.size()) {
        if (room.size() >= bound) break;
        room.resize(std::min<uint64_t>(bound, room.size() * 2 + 4096));
      }
      zs.next_out = room.data() + base + zs.total_out;
      zs.avail_out = static_cast<uInt>(room.size() - base - zs.total_out);
      rc = inflate(&zs, Z_NO_FLUSH);
    }
    const size_t produced = zs.total_out, consumed = zs.total_in;
    if (rc != Z_STREAM_END || base + produced > kImageLimit) return std::nullopt;
    end = base + produced;

    const size_t trailer = pos + consumed;
    if (m.size() - trailer < 8) return std::nullopt;
    const uint32_t crc = static_cast<uint32_t>(crc32(0L, room.data() + base, static_cast<uInt>(produced)));
    if (crc != le32(m.data() + trailer) || static_cast<uint32_t>(produced) != le32(m.data() + trailer + 4))
      return std::nullopt;
    at += trailer + 8;
    if (std::all_of(d.begin() + static_cast<std::ptrdiff_t>(at), d.end(), [](uint8_t b) { return b == 0; }))
      return std::span<const uint8_t>(room.data(), end);
  }
}

// The capture index against the list: an audible patch is entered only when
// the search does not find it, so every audible entry is the first (and only)
// one with its patch; silent patches are never found.
void checkCapture(const InstrumentList& instruments, uint32_t files) {
  const auto& list = instruments.items();
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& e = list[i];
    FUZZ_CHECK(e.fileId < files);
    FUZZ_CHECK(e.keyOns >= 1 && e.noteLow <= e.noteHigh);
    const int64_t found = instruments.find(e.patch);
    if (InstrumentList::isSilent(e.patch))
      FUZZ_CHECK(found == -1);
    else
      FUZZ_CHECK(found == static_cast<int64_t>(i));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tonecap::PrintSinkGuard quiet{[](std::string_view) {}};
  static ScratchFile scratch;
#ifdef TONECAP_FUZZ_GZIP
  // The gzip target: every input is a whole file for the unpacker.
  const unsigned mode = 2;
  const std::span<const uint8_t> file(data, size);
#else
  if (size == 0) return 0;
  const unsigned mode = data[0] & 3;
  const std::span<const uint8_t> file(data + 1, size - 1);
#endif

  // What parse walks: the input's own bytes (libFuzzer holds them in a
  // block of exactly their size, so a read past them is caught), or a copy
  // of the unpacked image, exactly its size for the same reason.
  std::span<const uint8_t> image = file;
  std::vector<uint8_t> unpackedCopy;
  if (mode == 2) {
    // The inflater and its output buffer serve every input, as a run's do.
    static tonecap::Inflater inflater;
    static tonecap::ByteBuffer unpacked;
    const bool ok = inflater.gunzip(file, unpacked, kImageLimit) == tonecap::GzipResult::Ok;
    auto reference = referenceGunzip(file);
    FUZZ_CHECK(ok == reference.has_value());
    if (ok) {
      FUZZ_CHECK(std::equal(unpacked.begin(), unpacked.end(), reference->begin(), reference->end()));
      unpackedCopy.assign(unpacked.begin(), unpacked.end());
      image = unpackedCopy;
    }
  } else if (mode == 3) {
    if (!scratch.write(file)) return 0;
  }

  // Every chip followed, so every shadow meets the fuzzed writes. One
  // processor for every input, as a window keeps one for every run: each
  // input starts from an empty file list and instrument list.
  static LogReader p;
  p.fileId = 0;
  p.instruments.clear();
  p.chips.setAll();
  p.chips.dual = true;
  p.imageLimit = kImageLimit;
  size_t afterFirstFile = 0;
#ifdef TONECAP_FUZZ_GZIP
  constexpr uint32_t files = 1;  // the unpacking is the point: one walk of its image
#else
  const uint32_t files = (data[0] & 0xC) == 0 ? 2 : 1;
#endif
  for (uint32_t f = 0; f < files; ++f) {
    if (mode == 3)
      p.load(scratch.path());
    else
      p.parse(image);
    ++p.fileId;
    if (f == 0) afterFirstFile = p.instruments.size();
  }
  if (mode == 3) scratch.remove();
  checkCapture(p.instruments, p.fileId);

  // The second file starts like the first (every chip reset), so it meets the
  // same patches: each audible one is already in the list. Silent ones are
  // appended again.
  const auto& list = p.instruments.items();
  for (size_t i = afterFirstFile; i < list.size(); ++i) FUZZ_CHECK(InstrumentList::isSilent(list[i].patch));

  // What the input captured is let go before it returns: libFuzzer runs an
  // input again, and then a whole leak check, whenever it allocated more
  // than it freed, as it does when its entries are freed by the next one.
  p.instruments.clear();
  return 0;
}
