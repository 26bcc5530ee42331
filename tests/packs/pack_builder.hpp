#pragma once
// Packs built in the tests: libarchive writes ZIP, 7z, tar and tar.gz packs
// of members given here, and a ZIP is built byte by byte where a test needs
// one whose headers lie.
#include <cstdint>
#include <string>
#include <vector>

namespace tonecap::test {

struct PackEntry {
  std::string name;
  std::vector<uint8_t> bytes;
};

enum class PackKind { Zip, ZipStored, ZipEncrypted, SevenZip, Tar, TarGz };

std::vector<uint8_t> makePack(PackKind kind, const std::vector<PackEntry>& entries);

// A ZIP of one deflated member whose headers claim `claimedSize` bytes,
// whatever `bytes` holds.
std::vector<uint8_t> zipWithClaim(const std::string& name, const std::vector<uint8_t>& bytes, uint32_t claimedSize);

// A ZIP of `count` deflated members whose data overlap: member i's data
// quotes the local headers of the members after it (as stored deflate
// blocks) and ends in the one deflate stream of `kernel`, which they all
// share. Each unpacks to a little more than `kernel`, the pack is only a
// little larger than its deflated form. Named "m00.vgm", "m01.vgm", ...
std::vector<uint8_t> zipOfOverlappingMembers(const std::vector<uint8_t>& kernel, unsigned count);

}  // namespace tonecap::test
