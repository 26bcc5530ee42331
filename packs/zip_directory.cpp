/*
 * Lists a plain ZIP's members from its central directory without inflating any data. The tail of
 * the file yields the end record, that record locates the directory, and each entry then takes one
 * small read of its local header to find where its data starts. All bytes come through the
 * caller's `read`, and a short answer ends the parse. A failed check gives up the whole file
 * rather than returning a partial list, so the caller can turn to libarchive.
 */
#include "packs/zip_directory.hpp"

#include <algorithm>
#include <span>
#include <sys/stat.h>

namespace tonecap::packs {
namespace {

uint64_t le(const uint8_t* p, unsigned bytes) {
  uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

constexpr size_t kEndRecord = 22, kCentralEntry = 46, kLocalHeader = 30;

struct End {
  uint64_t offset = 0, size = 0;
  size_t count = 0;
  size_t at = 0;  // where the record lies in the tail
};

// The end record in the last bytes of the file: the last signature whose
// comment length reaches the file's end exactly.
std::optional<End> findEnd(std::span<const uint8_t> tail) {
  if (tail.size() < kEndRecord) return std::nullopt;
  // Walks backwards so that the match nearest the end wins; `at-- > 0` lets the unsigned index
  // reach 0 without wrapping.
  for (size_t at = tail.size() - kEndRecord + 1; at-- > 0;) {
    const uint8_t* p = tail.data() + at;
    if (le(p, 4) != 0x06054B50 || at + kEndRecord + le(p + 20, 2) != tail.size()) continue;
    const uint64_t disk = le(p + 4, 2), first = le(p + 6, 2), here = le(p + 8, 2), all = le(p + 10, 2);
    const uint64_t size = le(p + 12, 4), offset = le(p + 16, 4);
    if (disk != 0 || first != 0 || here != all || all == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF)
      return std::nullopt;
    // A ZIP64 locator before it: libarchive's.
    if (at >= 20 && le(p - 20, 4) == 0x07064B50) return std::nullopt;
    return End{offset, size, static_cast<size_t>(all), at};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<ZipEntry>> readZipDirectory(
    uint64_t fileSize, const std::function<std::vector<uint8_t>(uint64_t offset, size_t n)>& read) {
  const uint64_t tailSize = std::min<uint64_t>(fileSize, kEndRecord + 65535);
  const std::vector<uint8_t> tail = read(fileSize - tailSize, static_cast<size_t>(tailSize));
  if (tail.size() != tailSize) return std::nullopt;
  // The directory must end no later than the end record, whose place in the file is `fileSize -
  // tailSize + at`. Offset and size are 32-bit fields, so their sum cannot wrap in 64 bits, and
  // the size cap bounds the next read.
  const std::optional<End> end = findEnd(tail);
  // A directory of more than 64 MiB (a million entries) is libarchive's too.
  if (!end || end->offset + end->size > fileSize - tailSize + end->at || end->size > (uint64_t{64} << 20))
    return std::nullopt;
  const std::vector<uint8_t> dir = read(end->offset, static_cast<size_t>(end->size));
  if (dir.size() != end->size) return std::nullopt;

  std::vector<ZipEntry> entries;
  entries.reserve(end->count);
  size_t at = 0;
  for (size_t i = 0; i < end->count; ++i) {
    if (at + kCentralEntry > dir.size()) return std::nullopt;
    const uint8_t* p = dir.data() + at;
    if (le(p, 4) != 0x02014B50) return std::nullopt;
    const uint64_t madeBy = le(p + 4, 2), flags = le(p + 8, 2), method = le(p + 10, 2);
    const uint64_t n = le(p + 28, 2), m = le(p + 30, 2), k = le(p + 32, 2), disk = le(p + 34, 2);
    if (at + kCentralEntry + n + m + k > dir.size()) return std::nullopt;
    ZipEntry e;
    e.crc = static_cast<uint32_t>(le(p + 16, 4));
    e.compressed = le(p + 20, 4);
    e.size = le(p + 24, 4);
    e.header = le(p + 42, 4);
    // Encrypted, patched or strong-encrypted data, another method, ZIP64
    // sizes: libarchive's.
    if ((flags & (1 | 1 << 5 | 1 << 6 | 1 << 13)) || (method != 0 && method != 8) || disk != 0 ||
        e.compressed == 0xFFFFFFFF || e.size == 0xFFFFFFFF || e.header == 0xFFFFFFFF)
      return std::nullopt;
    if (method == 0 && e.compressed != e.size) return std::nullopt;
    e.method = static_cast<uint8_t>(method);
    e.name.assign(reinterpret_cast<const char*>(p + kCentralEntry), n);
    std::replace(e.name.begin(), e.name.end(), '\\', '/');
    const uint32_t mode = static_cast<uint32_t>(le(p + 38, 4) >> 16);
    // The high 16 bits are a Unix mode only when the host byte is 3, and a zero file type says
    // nothing; otherwise the trailing slash alone decides. Attributes 0xA1FF0000 from a Unix host
    // give mode 0xA1FF, a symbolic link, so `file` is false.
    const bool unixMode = (madeBy >> 8) == 3 && (mode & S_IFMT) != 0;
    e.file = !e.name.empty() && e.name.back() != '/' && (!unixMode || (mode & S_IFMT) == S_IFREG);
    entries.push_back(std::move(e));
    at += kCentralEntry + n + m + k;
  }
  // In the order of their local headers, as libarchive reads a ZIP.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ZipEntry& a, const ZipEntry& b) { return a.header < b.header; });
  for (ZipEntry& e : entries) {
    const std::vector<uint8_t> head = read(e.header, kLocalHeader);
    if (head.size() != kLocalHeader || le(head.data(), 4) != 0x04034B50) return std::nullopt;
    // Uses the local header's own lengths, since its extra field may differ in length from the
    // central entry's: a header at 100 with a 5-byte name and 28 extra bytes puts the data at 163.
    e.data = e.header + kLocalHeader + le(head.data() + 26, 2) + le(head.data() + 28, 2);
    if (e.data + e.compressed > end->offset) return std::nullopt;
  }
  return entries;
}

}  // namespace tonecap::packs
