// The voice tables of driver songs, built here from each driver's layout:
// MXDRV's OPM voices behind a Shift-JIS title, PMD's OPN voice table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presets/readers_songs.hpp"

namespace tonecap {
namespace {

using Bytes = std::vector<uint8_t>;

// "テスト" in Shift-JIS, a PDX name, 16 channel offsets, then two voices.
Bytes mdxSong() {
  Bytes b = {0x83, 0x65, 0x83, 0x58, 0x83, 0x67, ' ', ' ', 'A', '\r', '\n', 0x1A, 'p', 'd', 'x', 0};
  const size_t base = b.size();
  b.resize(base + 2 + 32, 0);
  b[base + 1] = 2 + 32;  // the voices right after the channel offsets
  for (uint8_t v : {3, 200}) {
    const size_t at = b.size();
    b.resize(at + 27, 0);
    b[at] = v;
    b[at + 1] = 0x3C;  // fl 7 con 4
    b[at + 2] = 0x0F;
    for (unsigned s = 0; s < 4; ++s) {
      b[at + 3 + s] = static_cast<uint8_t>(0x10 * (s + 1) + s);  // dt1 s + 1, mul s
      b[at + 7 + s] = static_cast<uint8_t>(v == 3 ? 30 + s : 127);
      b[at + 11 + s] = 0x9F;                                      // ks 2 ar 31
      b[at + 15 + s] = 0x85;                                      // ame, d1r 5
      b[at + 19 + s] = static_cast<uint8_t>(s << 6 | 7);          // dt2 s, d2r 7
      b[at + 23 + s] = 0x4A;                                      // d1l 4 rr 10
    }
  }
  return b;
}

TEST(Mdx, ReadsTheVoiceTableInRegisterOrderWithTheTitle) {
  const ReadResult r = readMdx(mdxSong());
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.entries.size(), 2u);
  const ReadEntry& e = r.entries[0];
  EXPECT_EQ(e.entry, 3u);
  EXPECT_EQ(e.name, "テスト A @3");
  EXPECT_EQ(e.patch.family, Family::OPM);
  EXPECT_EQ(e.patch.alg, 4);
  EXPECT_EQ(e.patch.fb, 7);
  for (unsigned s = 0; s < 4; ++s) {  // M1, M2, C1, C2: the patch's slot order
    const FmOperator& o = e.patch.op[s];
    EXPECT_EQ(o.dt, s + 1);
    EXPECT_EQ(o.mul, s);
    EXPECT_EQ(o.tl, 30 + s);
    EXPECT_EQ(o.dt2, s);
    EXPECT_EQ(o.rs, 2);
    EXPECT_EQ(o.ar, 31);
    EXPECT_EQ(o.am, 1);
    EXPECT_EQ(o.d1r, 5);
    EXPECT_EQ(o.d2r, 7);
    EXPECT_EQ(o.d1l, 4);
    EXPECT_EQ(o.rr, 10);
  }
  EXPECT_EQ(r.entries[1].entry, 200u);
  EXPECT_TRUE(r.notes.empty());
}

TEST(Mdx, DamagedSongsAreNamed) {
  Bytes b = mdxSong();
  b.push_back(0x55);  // a cut voice after the last
  ReadResult r = readMdx(b);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.notes.size(), 1u);
  b = mdxSong();
  b[17] = 0xF0;  // the voice table far past the end
  EXPECT_NE(readMdx(b).error.find("past the end"), std::string::npos);
  EXPECT_NE(readMdx(Bytes{'a', 'b', 'c'}).error.find("title"), std::string::npos);
  b = mdxSong();
  b.resize(14);  // in the PDX name
  EXPECT_FALSE(readMdx(b).ok());
}

// A PMD song: the header, a little sequence data, then two voices and 00 FF.
Bytes pmdSong() {
  Bytes b(0x1B + 4, 0);
  b[0] = 0;
  const size_t table = b.size();
  b[0x19] = static_cast<uint8_t>(table - 1);
  for (uint8_t v : {7, 72}) {
    const size_t at = b.size();
    b.resize(at + 26, 0);
    b[at] = v;
    for (unsigned s = 0; s < 4; ++s) {
      b[at + 1 + s] = static_cast<uint8_t>(0x70 | s);       // dt 7, mul s (register order)
      b[at + 5 + s] = static_cast<uint8_t>(v + s);          // tl
      b[at + 9 + s] = static_cast<uint8_t>(s << 6 | 20);    // ks s, ar 20
      b[at + 13 + s] = static_cast<uint8_t>(s == 2 ? 0x89 : 9);  // am on slot 2, dr 9
      b[at + 17 + s] = 3;
      b[at + 21 + s] = 0xB2;                                // sl 11 rr 2
    }
    b[at + 25] = 0x2D;  // fb 5 alg 5
  }
  b.push_back(0x00);
  b.push_back(0xFF);
  return b;
}

TEST(PmdSong, ReadsTheVoiceTableToItsEndMark) {
  const ReadResult r = readPmdSong(pmdSong());
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.entries.size(), 2u);
  const ReadEntry& e = r.entries[1];
  EXPECT_EQ(e.entry, 72u);
  EXPECT_EQ(e.patch.family, Family::OPN);
  EXPECT_EQ(e.patch.alg, 5);
  EXPECT_EQ(e.patch.fb, 5);
  for (unsigned s = 0; s < 4; ++s) {
    EXPECT_EQ(e.patch.op[s].dt, 7);
    EXPECT_EQ(e.patch.op[s].mul, s);
    EXPECT_EQ(e.patch.op[s].tl, 72 + s);
    EXPECT_EQ(e.patch.op[s].rs, s);
    EXPECT_EQ(e.patch.op[s].am, s == 2 ? 1 : 0);
    EXPECT_EQ(e.patch.op[s].d1l, 11);
  }
}

TEST(PmdSong, RefusesTablesThatAreNotVoices) {
  Bytes b = pmdSong();
  b[0x19] = 0xF0;
  EXPECT_FALSE(readPmdSong(b).ok());
  b = pmdSong();
  b[0x1B + 4 + 25] = 0xC5;  // bits no 0xB0 register holds
  EXPECT_NE(readPmdSong(b).error.find("voice 0"), std::string::npos);
  b = pmdSong();
  b[0] = 9;
  EXPECT_FALSE(readPmdSong(b).ok());
  EXPECT_FALSE(readPmdSong(Bytes(10, 0)).ok());
  b = pmdSong();
  b.resize(b.size() - 10);  // the second voice cut
  const ReadResult r = readPmdSong(b);
  EXPECT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.notes.size(), 1u);
}

}  // namespace
}  // namespace tonecap
