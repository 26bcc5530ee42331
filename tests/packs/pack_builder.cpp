/*
 * Builds packs in memory and returns them as byte vectors, by two routes. In the first, libarchive
 * does the formatting and hands its output to a callback that appends to the vector. In the
 * second, ZIP records are written field by field around a raw deflate stream cut out of gzip
 * output, so that sizes and offsets can be chosen freely. The hand-built ZIPs take their offsets
 * from the vector's length as it grows, so local headers and data must come first, then the
 * central directory, then the end record.
 */
#include "packs/pack_builder.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <libdeflate.h>

#include <cstdio>
#include <stdexcept>

#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

// libarchive's write callback: `out` is the client pointer given to archive_write_open. Returning
// n reports the whole block as consumed; a smaller count would make libarchive offer the rest
// again.
la_ssize_t append(archive*, void* out, const void* bytes, size_t n) {
  auto* v = static_cast<std::vector<uint8_t>*>(out);
  v->insert(v->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n);
  return static_cast<la_ssize_t>(n);
}

// Warnings pass; only codes below ARCHIVE_WARN (failed, fatal) throw. The error string can be
// null, hence the fallback text.
void check(archive* a, int r) {
  if (r < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(a) ? archive_error_string(a) : "libarchive");
}

// Appends the low `bytes` bytes of v, lowest first, as ZIP stores its numbers: 0x04034B50 in 4
// bytes becomes 50 4B 03 04. `bytes` must not exceed 4, the width of v; higher bits that don't fit
// are dropped.
void put(std::vector<uint8_t>& b, uint32_t v, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> makePack(PackKind kind, const std::vector<PackEntry>& entries) {
  std::vector<uint8_t> out;
  archive* a = archive_write_new();
  switch (kind) {
    case PackKind::Zip: check(a, archive_write_set_format_zip(a)); break;
    case PackKind::ZipStored:
      check(a, archive_write_set_format_zip(a));
      check(a, archive_write_set_format_option(a, "zip", "compression", "store"));
      break;
    case PackKind::ZipEncrypted:
      check(a, archive_write_set_format_zip(a));
      check(a, archive_write_set_format_option(a, "zip", "encryption", "zipcrypt"));
      check(a, archive_write_set_passphrase(a, "secret"));
      break;
    case PackKind::SevenZip: check(a, archive_write_set_format_7zip(a)); break;
    case PackKind::Tar: check(a, archive_write_set_format_pax_restricted(a)); break;
    case PackKind::TarGz:
      check(a, archive_write_set_format_pax_restricted(a));
      check(a, archive_write_add_filter_gzip(a));
      break;
  }
  // Format, options, passphrase and filter have to be set before this call.
  check(a, archive_write_open(a, &out, nullptr, append, nullptr));
  for (const PackEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    // The size must be known before the header is written, since tar puts it ahead of the data.
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.bytes.size()));
    check(a, archive_write_header(a, entry));
    if (!e.bytes.empty()) archive_write_data(a, e.bytes.data(), e.bytes.size());
    archive_entry_free(entry);
  }
  // Closing writes what is still buffered and the format's ending, such as a ZIP's central
  // directory, so `out` is complete only after this.
  check(a, archive_write_close(a));
  archive_write_free(a);
  return out;
}

std::vector<uint8_t> zipWithClaim(const std::string& name, const std::vector<uint8_t>& bytes, uint32_t claimedSize) {
  // The raw deflate stream is what a gzip member holds between its 10-byte
  // header (no optional fields) and its 8-byte trailer.
  const std::vector<uint8_t> gz = gzip(bytes);
  const std::vector<uint8_t> deflated(gz.begin() + 10, gz.end() - 8);
  // The gzip trailer holds the CRC-32 and then the length, both lowest byte first, so the CRC is
  // the first four of the last eight bytes. The top byte is cast before its shift because a
  // promoted int could overflow into the sign bit.
  const uint32_t crc = static_cast<uint32_t>(gz[gz.size() - 8]) | gz[gz.size() - 7] << 8 | gz[gz.size() - 6] << 16 |
                       static_cast<uint32_t>(gz[gz.size() - 5]) << 24;
  // These 26 bytes are the same in the local header and the directory entry, so both make the same
  // claim. Only the unpacked size can be untrue; CRC and compressed size match the data.
  auto fields = [&](std::vector<uint8_t>& b) {
    put(b, 20, 2);  // version needed
    put(b, 0, 2);   // flags
    put(b, 8, 2);   // deflate
    put(b, 0, 4);   // time, date
    put(b, crc, 4);
    put(b, static_cast<uint32_t>(deflated.size()), 4);
    put(b, claimedSize, 4);
    put(b, static_cast<uint32_t>(name.size()), 2);
    put(b, 0, 2);  // extra field length
  };
  std::vector<uint8_t> z;
  put(z, 0x04034B50, 4);
  fields(z);
  z.insert(z.end(), name.begin(), name.end());
  z.insert(z.end(), deflated.begin(), deflated.end());
  const uint32_t directory = static_cast<uint32_t>(z.size());
  put(z, 0x02014B50, 4);
  put(z, 20, 2);  // version made by
  fields(z);
  put(z, 0, 2);  // comment length
  put(z, 0, 2);  // disk
  put(z, 0, 2);  // internal attributes
  put(z, 0, 4);  // external attributes
  // Zero, as the only member starts the pack.
  put(z, 0, 4);  // local header offset
  z.insert(z.end(), name.begin(), name.end());
  const uint32_t directorySize = static_cast<uint32_t>(z.size()) - directory;
  put(z, 0x06054B50, 4);
  put(z, 0, 4);  // disks
  // Entries on this disk, then entries in all.
  put(z, 1, 2);
  put(z, 1, 2);
  put(z, directorySize, 4);
  put(z, directory, 4);
  put(z, 0, 2);
  return z;
}

std::vector<uint8_t> zipOfOverlappingMembers(const std::vector<uint8_t>& kernel, unsigned count) {
  const std::vector<uint8_t> gz = gzip(kernel);
  const std::vector<uint8_t> deflated(gz.begin() + 10, gz.end() - 8);
  // Kept for every member because the directory repeats these values after the data is laid out.
  struct Member {
    std::string name;
    uint32_t crc = 0, compressed = 0, size = 0;
    std::vector<uint8_t> header;  // its local header
  };
  std::vector<Member> m(count);
  auto localHeader = [](const Member& e) {
    std::vector<uint8_t> b;
    put(b, 0x04034B50, 4);
    put(b, 20, 2);  // version needed
    put(b, 0, 2);   // flags
    put(b, 8, 2);   // deflate
    put(b, 0, 4);   // time, date
    put(b, e.crc, 4);
    put(b, e.compressed, 4);
    put(b, e.size, 4);
    put(b, static_cast<uint32_t>(e.name.size()), 2);
    put(b, 0, 2);
    b.insert(b.end(), e.name.begin(), e.name.end());
    return b;
  };
  // From the last member back: member i's output is the local headers of
  // the members after it, then the kernel; its data a stored block quoting
  // the next header (5 bytes of block header), then the next member's data.
  std::vector<uint8_t> quoted;  // the local headers after member i, in order
  uint32_t compressed = static_cast<uint32_t>(deflated.size());
  // Runs backwards because a member's CRC covers the headers after it, which must be final first.
  // With 37-byte headers, a kernel of K bytes deflated to D, and three members: m02 has size K and
  // compressed D, m01 K+37 and D+42, m00 K+74 and D+84.
  for (unsigned i = count; i-- > 0;) {
    Member& e = m[i];
    char name[16];
    std::snprintf(name, sizeof name, "m%02u.vgm", i);
    e.name = name;
    e.compressed = compressed;
    e.size = static_cast<uint32_t>(quoted.size() + kernel.size());
    e.crc = static_cast<uint32_t>(libdeflate_crc32(0, quoted.data(), quoted.size()));
    // Continues from the CRC of the quoted headers, giving the CRC of both joined without building
    // the joined bytes.
    e.crc = static_cast<uint32_t>(libdeflate_crc32(e.crc, kernel.data(), kernel.size()));
    e.header = localHeader(e);
    // Inserted in front, so the headers stay in member order.
    quoted.insert(quoted.begin(), e.header.begin(), e.header.end());
    compressed += static_cast<uint32_t>(5 + e.header.size());
  }
  std::vector<uint8_t> z;
  std::vector<uint32_t> offsets;
  for (unsigned i = 0; i < count; ++i) {
    offsets.push_back(static_cast<uint32_t>(z.size()));
    z.insert(z.end(), m[i].header.begin(), m[i].header.end());
    // The last member quotes nothing: the kernel's stream follows its header directly.
    if (i + 1 < count) {
      const auto n = static_cast<uint32_t>(m[i + 1].header.size());
      z.push_back(0);  // a stored block, not the last
      put(z, n, 2);
      // A stored block repeats its length as a one's complement, which inflaters check: 37 is
      // 0x0025, then 0xFFDA.
      put(z, ~n & 0xFFFF, 2);
    }
  }
  // Written once; its final block ends the data of every member.
  z.insert(z.end(), deflated.begin(), deflated.end());
  const auto directory = static_cast<uint32_t>(z.size());
  for (unsigned i = 0; i < count; ++i) {
    const Member& e = m[i];
    put(z, 0x02014B50, 4);
    put(z, 20, 2);  // version made by
    put(z, 20, 2);  // version needed
    put(z, 0, 2);
    put(z, 8, 2);
    put(z, 0, 4);
    put(z, e.crc, 4);
    put(z, e.compressed, 4);
    put(z, e.size, 4);
    put(z, static_cast<uint32_t>(e.name.size()), 2);
    put(z, 0, 2);  // extra
    put(z, 0, 2);  // comment
    put(z, 0, 2);  // disk
    put(z, 0, 2);  // internal attributes
    put(z, 0, 4);  // external attributes
    // Each entry points at its own local header, which for all but the first also lies inside the
    // data of the members before it: with 37-byte headers, m02 is at 84.
    put(z, offsets[i], 4);
    z.insert(z.end(), e.name.begin(), e.name.end());
  }
  const auto directorySize = static_cast<uint32_t>(z.size()) - directory;
  put(z, 0x06054B50, 4);
  put(z, 0, 4);
  put(z, count, 2);
  put(z, count, 2);
  put(z, directorySize, 4);
  put(z, directory, 4);
  put(z, 0, 2);
  return z;
}

}  // namespace tonecap::test
