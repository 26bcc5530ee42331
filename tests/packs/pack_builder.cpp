#include "packs/pack_builder.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

la_ssize_t append(archive*, void* out, const void* bytes, size_t n) {
  auto* v = static_cast<std::vector<uint8_t>*>(out);
  v->insert(v->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n);
  return static_cast<la_ssize_t>(n);
}

void check(archive* a, int r) {
  if (r < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(a) ? archive_error_string(a) : "libarchive");
}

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
    case PackKind::SevenZip: check(a, archive_write_set_format_7zip(a)); break;
    case PackKind::Tar: check(a, archive_write_set_format_pax_restricted(a)); break;
    case PackKind::TarGz:
      check(a, archive_write_set_format_pax_restricted(a));
      check(a, archive_write_add_filter_gzip(a));
      break;
  }
  check(a, archive_write_open(a, &out, nullptr, append, nullptr));
  for (const PackEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.bytes.size()));
    check(a, archive_write_header(a, entry));
    if (!e.bytes.empty()) archive_write_data(a, e.bytes.data(), e.bytes.size());
    archive_entry_free(entry);
  }
  check(a, archive_write_close(a));
  archive_write_free(a);
  return out;
}

std::vector<uint8_t> zipWithClaim(const std::string& name, const std::vector<uint8_t>& bytes, uint32_t claimedSize) {
  // The raw deflate stream is what a gzip member holds between its 10-byte
  // header (no optional fields) and its 8-byte trailer.
  const std::vector<uint8_t> gz = gzip(bytes);
  const std::vector<uint8_t> deflated(gz.begin() + 10, gz.end() - 8);
  const uint32_t crc = static_cast<uint32_t>(gz[gz.size() - 8]) | gz[gz.size() - 7] << 8 | gz[gz.size() - 6] << 16 |
                       static_cast<uint32_t>(gz[gz.size() - 5]) << 24;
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
  put(z, 0, 4);  // local header offset
  z.insert(z.end(), name.begin(), name.end());
  const uint32_t directorySize = static_cast<uint32_t>(z.size()) - directory;
  put(z, 0x06054B50, 4);
  put(z, 0, 4);  // disks
  put(z, 1, 2);
  put(z, 1, 2);
  put(z, directorySize, 4);
  put(z, directory, 4);
  put(z, 0, 2);
  return z;
}

}  // namespace tonecap::test
