// Writes the YM2413's voice ROM as MAME's vgmplay machine loads it
// (ym2413_instruments.bin, 0x90 bytes) to the file named on the command line:
//
//   0x00-0x77  voices 1-15, eight bytes each, in the order of the user-patch
//              registers 0x00-0x07
//   0x78-0x8F  the three rhythm rows: bd, then hh/sd, then tom/cym
//
// The bytes are the chip's own table (fm/opll_registers.hpp), so the
// reference renders of bench/judge.sh play the ROM voices Tonecap plays.
#include <cstdio>
#include <vector>

#include "fm/opll_registers.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tonecap-opll-rom FILE\n");
    return 2;
  }
  const tonecap::OpllRom& rom = tonecap::opllRom(tonecap::ChipType::YM2413);
  std::vector<unsigned char> bytes;
  for (const auto& voice : rom.voices) bytes.insert(bytes.end(), voice.begin(), voice.end());
  for (const auto& row : rom.rhythm) bytes.insert(bytes.end(), row.begin(), row.end());
  std::FILE* f = std::fopen(argv[1], "wb");
  bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f) ok = std::fclose(f) == 0 && ok;
  if (!ok) std::perror(argv[1]);
  return ok ? 0 : 1;
}
