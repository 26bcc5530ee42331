#pragma once
// The central directory of a plain ZIP file, read by tonecap-unpack so that
// the members of the packs met most (stored or deflated, one disk, no ZIP64,
// no encryption) reach the tool as places in the pack, which the tool reads
// and inflates itself with libdeflate, rather than through libarchive and a
// pipe. Anything else is left to libarchive: `readZipDirectory` says so.
//
// End of central directory record (at the end, before a comment of at most
// 65535 bytes):
//
//   offset  size  field
//   0       4     50 4B 05 06
//   4       2     this disk's number (0)
//   6       2     the directory's first disk (0)
//   8       2     entries on this disk
//   10      2     entries in all (the same)
//   12      4     directory size
//   16      4     directory offset (0xFFFFFFFF: in the ZIP64 record)
//   20      2     comment length
//
// Central directory entry:            Local file header:
//
//   0   4  50 4B 01 02                  0   4  50 4B 03 04
//   4   2  version made by (high:       4   2  version needed
//          host, 3 Unix)                6   2  flags
//   6   2  version needed               8   2  method
//   8   2  flags (bit 0 encrypted,      10  4  time, date
//          bit 11 UTF-8 name)           14  4  CRC-32
//   10  2  method (0 stored, 8          18  4  compressed size
//          deflated)                    22  4  size
//   12  4  time, date                   26  2  name length n
//   16  4  CRC-32                       28  2  extra length m
//   20  4  compressed size              30  n  name, then m extra, then
//   24  4  size                                the member's data
//   28  2  name length n
//   30  2  extra length m
//   32  2  comment length k
//   34  2  disk
//   36  2  internal attributes
//   38  4  external attributes (high 16 bits: Unix mode)
//   42  4  local header offset
//   46  n  name, m extra, k comment
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tonecap::packs {

struct ZipEntry {
  std::string name;  // as stored, "\" turned into "/"
  uint8_t method = 0;
  uint32_t crc = 0;
  uint64_t size = 0, compressed = 0;
  uint64_t header = 0;  // the local header's offset
  uint64_t data = 0;    // the data's offset
  bool file = true;     // a regular file (not a folder, link or device)
};

// The entries of a ZIP file in the order of their local headers, each with
// where its data lies, or nothing when it is no plain ZIP (libarchive reads
// it then): ZIP64, several disks, encryption, a method other than stored or
// deflated, or anything that does not add up. `read(offset, n)` gives up to
// n bytes of the file at offset (fewer at its end).
std::optional<std::vector<ZipEntry>> readZipDirectory(
    uint64_t fileSize, const std::function<std::vector<uint8_t>(uint64_t offset, size_t n)>& read);

}  // namespace tonecap::packs
