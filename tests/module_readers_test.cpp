// The FM instruments of tracker modules. Furnace's instrument blocks are
// checked against the project's own FUI writer (the same feature blocks
// behind another header), BambooTracker's against its BTB writer (the same
// instrument and property sections); the module around them, packed and
// plain, and the DefleMask layout are built here.
#include <gtest/gtest.h>

#include <libdeflate.h>

#include <cstring>
#include <string>
#include <vector>

#include "fm/opll_registers.hpp"
#include "presets/furnace_ins.hpp"
#include "presets/presets.hpp"
#include "presets/reader.hpp"
#include "presets/readers_modules.hpp"

namespace tonecap {
namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, static_cast<uint16_t>(v));
  put16(b, static_cast<uint16_t>(v >> 16));
}
void putText(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
void set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes zlibPacked(const Bytes& plain) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  Bytes out(libdeflate_zlib_compress_bound(c, plain.size()));
  out.resize(libdeflate_zlib_compress(c, plain.data(), plain.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

FmPatch opnPatch(Family family) {
  FmPatch p;
  p.family = family;
  constexpr uint8_t dt[4] = {1, 6, 2, 7}, mul[4] = {3, 7, 11, 14}, tl[4] = {17, 38, 59, 100}, rs[4] = {1, 3, 0, 2},
                    ar[4] = {21, 25, 29, 19}, am[4] = {1, 0, 0, 1}, d1r[4] = {9, 13, 4, 27}, d2r[4] = {2, 8, 15, 23},
                    d1l[4] = {5, 10, 12, 1}, rr[4] = {6, 9, 13, 4}, ssg[4] = {0x9, 0xB, 0, 0xC}, dt2[4] = {1, 2, 3, 0};
  for (size_t s = 0; s < 4; ++s) {
    p.op[s] = {.dt = dt[s], .mul = mul[s], .tl = tl[s], .rs = rs[s], .ar = ar[s], .am = am[s], .d1r = d1r[s],
               .d2r = d2r[s], .d1l = d1l[s], .rr = rr[s]};
    if (family == Family::OPN) p.op[s].ssg_eg = ssg[s];
    if (family == Family::OPM) p.op[s].dt2 = dt2[s];
  }
  p.alg = 5;
  p.fb = 3;
  p.fms = 6;
  p.ams = 2;
  return p;
}

FmOperator oplOperatorOf(uint8_t k) {
  return {.mul = static_cast<uint8_t>(k + 2), .tl = static_cast<uint8_t>(10 + 9 * k), .ar = static_cast<uint8_t>(15 - k),
          .am = static_cast<uint8_t>(k & 1), .d1r = static_cast<uint8_t>(k + 4), .d1l = static_cast<uint8_t>(k + 1),
          .rr = static_cast<uint8_t>(12 - k), .ksl = static_cast<uint8_t>(k % 3), .egt = static_cast<uint8_t>(k >> 1 & 1),
          .vib = static_cast<uint8_t>(~k & 1), .ksr = static_cast<uint8_t>(k == 2), .ws = static_cast<uint8_t>(k + 3)};
}

FmPatch oplPatch(uint8_t ops) {
  FmPatch p;
  p.family = Family::OPL;
  p.ops = ops;
  p.fb = 5;
  p.alg = ops == 4 ? 2 : 1;
  for (uint8_t k = 0; k < ops; ++k) p.op[k] = oplOperatorOf(k);
  return p;
}

// A FUI file's features behind the header an instrument has inside a module.
Bytes ins2Block(const Bytes& fui) {
  Bytes b = {'I', 'N', 'S', '2'};
  put32(b, static_cast<uint32_t>(fui.size() - 4));
  b.insert(b.end(), fui.begin() + 4, fui.end());
  return b;
}

TEST(FurnaceInstrument, ReadsBackWhatTheFuiWriterWritesForEveryFamily) {
  const FmPatch patches[] = {opnPatch(Family::OPN), opnPatch(Family::OPM), oplPatch(2), oplPatch(4)};
  for (const FmPatch& p : patches) {
    const FurnaceInstrument ins = furnaceInstrument(ins2Block(fuiBytes(p, "lead")));
    ASSERT_EQ(ins.kind, FurnaceInstrument::Kind::Fm) << ins.why;
    EXPECT_EQ(ins.entry.name, "lead");
    EXPECT_EQ(ins.entry.patch, p) << familyName(p.family) << " " << unsigned{p.ops};
  }
  // OPLL: a user patch (the carrier's level is the volume) and a ROM voice.
  CapturedPatch user{.patch = opllPatchFromRegisters({0x61, 0x21, 0x1B, 0x0E, 0xC4, 0xD5, 0x32, 0x27}), .volume = 6};
  FurnaceInstrument ins = furnaceInstrument(ins2Block(fuiOpllBytes(user, "bell")));
  ASSERT_EQ(ins.kind, FurnaceInstrument::Kind::Fm);
  EXPECT_EQ(ins.entry.patch, user.patch);
  EXPECT_EQ(ins.entry.volume, 6);
  CapturedPatch rom{.patch = opllPatchFromRegisters(opllRom(ChipType::YM2413).voices[4], 5)};
  ins = furnaceInstrument(ins2Block(fuiOpllBytes(rom, "")));
  EXPECT_EQ(ins.entry.patch, rom.patch);
}

TEST(FurnaceInstrument, NamesWhatItCannotTake) {
  Bytes opz = fuiBytes(opnPatch(Family::OPN), "x");
  opz[6] = 19;  // OPZ
  EXPECT_EQ(furnaceInstrument(ins2Block(opz)).kind, FurnaceInstrument::Kind::OtherFm);
  Bytes psg = {'F', 'I', 'N', 'S', 219, 0, 0, 0};
  EXPECT_EQ(furnaceInstrument(ins2Block(psg)).kind, FurnaceInstrument::Kind::NotFm);
  Bytes cut = ins2Block(fuiBytes(opnPatch(Family::OPN), "x"));
  cut[4] = static_cast<uint8_t>(cut[4] + 40);  // the block claims more than there is
  EXPECT_EQ(furnaceInstrument(cut).kind, FurnaceInstrument::Kind::Damaged);
  Bytes shortFm = ins2Block(fuiBytes(opnPatch(Family::OPN), ""));
  shortFm[14] = 20;  // the FM block's length: fewer than 4 operators
  EXPECT_EQ(furnaceInstrument(shortFm).kind, FurnaceInstrument::Kind::Damaged);
}

// Furnace writes OPN and OPM instruments with the four-operator bit (OPL's)
// clear, and from version 224 a fifth byte in the FM block's head: the FUI
// reader and the module's instrument decoder both take such a file as four
// operators.
TEST(FurnaceInstrument, OpnFromFurnaceItselfHasTheFourOperatorBitClear) {
  const FmPatch p = opnPatch(Family::OPM);
  Bytes fui = fuiBytes(p, "");
  ASSERT_EQ(std::string(fui.begin() + 8, fui.begin() + 10), "FM");
  fui[4] = 224;                // version 224
  fui[15] = 0x00;              // the four-operator bit clear
  fui.insert(fui.begin() + 16, 0);  // the block byte
  fui[10] = static_cast<uint8_t>(fui[10] + 1);
  const ReadResult r = readInstrumentBytes("x.fui", fui);
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].patch, p);
  EXPECT_EQ(furnaceInstrument(ins2Block(fui)).entry.patch, p);
  // Detune offset 7: Furnace plays it as the register's code 4.
  fui[17] = static_cast<uint8_t>(0x70 | (fui[17] & 15));
  FmPatch minusZero = p;
  minusZero.op[0].dt = 4;
  const ReadResult seven = readInstrumentBytes("x.fui", fui);
  ASSERT_TRUE(seven.ok()) << seven.error;
  EXPECT_EQ(seven.entries[0].patch, minusZero);
  EXPECT_EQ(furnaceInstrument(ins2Block(fui)).entry.patch, minusZero);
}

// An old "INST" block (format 99, its size left 0 as those versions did).
Bytes oldInstBlock(const FmPatch& p) {
  Bytes b = {'I', 'N', 'S', 'T'};
  put32(b, 0);
  put16(b, 99);
  b.push_back(p.family == Family::OPM ? 33 : 1);
  b.push_back(0);
  putText(b, "old");
  b.push_back(0);
  const uint8_t head[8] = {p.alg, p.fb, p.fms, p.ams, 4, 0, 0, 0};
  b.insert(b.end(), head, head + 8);
  constexpr uint8_t kOffset[8] = {3, 4, 5, 6, 7, 2, 1, 0};  // register detune code -> Furnace's offset
  for (const FmOperator& o : p.op) {
    uint8_t d[32] = {};
    const uint8_t fields[12] = {o.am, o.ar, o.d1r, o.mul, o.rr, o.d1l, o.tl, o.dt2, o.rs, kOffset[o.dt], o.d2r, o.ssg_eg};
    std::memcpy(d, fields, 12);
    b.insert(b.end(), d, d + 32);
  }
  return b;
}

// A plain module with the old song info: the instruments' offsets in it.
Bytes oldModule(const std::vector<Bytes>& instruments) {
  Bytes b;
  putText(b, "-Furnace module-");
  put16(b, 99);
  put16(b, 0);
  put32(b, 32);
  b.resize(32, 0);
  putText(b, "INFO");
  put32(b, 0);
  b.resize(b.size() + 14, 0);
  put16(b, static_cast<uint16_t>(instruments.size()));
  b.resize(b.size() + 2 + 2 + 4 + 96 + 128, 0);
  putText(b, "song");
  b.push_back(0);
  b.push_back(0);
  b.resize(b.size() + 24, 0);
  const size_t table = b.size();
  b.resize(b.size() + 4 * instruments.size(), 0);
  for (size_t i = 0; i < instruments.size(); ++i) {
    set32(b, table + 4 * i, static_cast<uint32_t>(b.size()));
    b.insert(b.end(), instruments[i].begin(), instruments[i].end());
  }
  return b;
}

// A module with the new song info (version 240 on): an element list.
Bytes newModule(const std::vector<Bytes>& instruments) {
  Bytes b;
  putText(b, "-Furnace module-");
  put16(b, 245);
  put16(b, 0);
  put32(b, 32);
  b.resize(32, 0);
  putText(b, "INF2");
  put32(b, 0);
  for (int s = 0; s < 8; ++s) b.push_back(0);
  b.resize(b.size() + 4 + 1 + 4 + 2, 0);
  put16(b, 1);                      // one chip
  b.resize(b.size() + 16, 0);
  put32(b, 2);                      // two patchbay connections
  b.resize(b.size() + 8 + 1, 0);
  b.push_back(2);                   // chip flags: one, elsewhere
  put32(b, 1);
  put32(b, 0);
  b.push_back(4);                   // instruments
  put32(b, static_cast<uint32_t>(instruments.size()));
  const size_t table = b.size();
  b.resize(b.size() + 4 * instruments.size() + 1, 0);
  for (size_t i = 0; i < instruments.size(); ++i) {
    set32(b, table + 4 * i, static_cast<uint32_t>(b.size()));
    b.insert(b.end(), instruments[i].begin(), instruments[i].end());
  }
  return b;
}

TEST(FurnaceModule, ReadsOldAndNewSongInfoPackedOrPlain) {
  const FmPatch opn = opnPatch(Family::OPN), opm = opnPatch(Family::OPM);
  Bytes psg = {'F', 'I', 'N', 'S', 219, 0, 0, 0};
  const Bytes modules[] = {oldModule({oldInstBlock(opn), oldInstBlock(opm)}),
                           newModule({ins2Block(fuiBytes(opn, "a")), ins2Block(psg), ins2Block(fuiBytes(opm, "b"))})};
  for (const Bytes& plain : modules) {
    for (const Bytes& file : {plain, zlibPacked(plain)}) {
      const ReadResult r = readFurnaceModule(file);
      ASSERT_TRUE(r.ok()) << r.error;
      ASSERT_EQ(r.entries.size(), 2u);
      EXPECT_EQ(r.entries[0].patch, opn);
      EXPECT_EQ(r.entries[1].patch, opm);
      EXPECT_EQ(r.entries[1].entry, &plain == &modules[0] ? 1u : 2u);
    }
  }
  EXPECT_TRUE(sniffFurnaceModule(modules[0]));
}

TEST(FurnaceModule, DamagedModulesAreNamed) {
  Bytes plain = newModule({ins2Block(fuiBytes(opnPatch(Family::OPN), "a"))});
  Bytes packed = zlibPacked(plain);
  packed[packed.size() / 2] ^= 0x55;
  EXPECT_FALSE(readFurnaceModule(packed).ok());
  EXPECT_FALSE(readFurnaceModule(Bytes{1, 2, 3}).ok());
  Bytes lying = plain;
  set32(lying, 20, 1u << 30);  // the song info far past the end
  EXPECT_FALSE(readFurnaceModule(lying).ok());
  // Every cut: refused, or read with the cut instrument named.
  for (size_t n = 0; n < plain.size(); ++n) {
    const ReadResult r = readFurnaceModule(std::span(plain.data(), n));
    if (r.ok()) {
      EXPECT_TRUE(r.entries.empty() && !r.notes.empty()) << n;
    }
  }
}

// A DefleMask Genesis module: a PSG instrument with macros, then an FM one.
Bytes dmfModule(uint8_t version, const FmPatch& p) {
  Bytes b;
  putText(b, ".DelekDefleMask.");
  b.push_back(version);
  b.push_back(0x02);
  b.push_back(4);
  putText(b, "song");
  b.push_back(0);
  b.resize(b.size() + 2 + 1 + 2 + 1 + 1 + 3, 0);
  if (version >= 0x18) put32(b, 64); else b.push_back(64);
  b.push_back(2);  // matrix rows
  for (int c = 0; c < 10; ++c)
    for (int r = 0; r < 2; ++r) {
      b.push_back(static_cast<uint8_t>(r));
      if (version > 0x18) b.push_back(0);  // an unnamed pattern
    }
  b.push_back(2);
  b.push_back(3);
  putText(b, "psg");
  b.push_back(0);                  // STD
  b.push_back(2);                  // volume macro, 2 steps
  b.resize(b.size() + 8, 0x0F);
  b.push_back(0xFF);               // its loop
  b.push_back(0);                  // arpeggio: empty
  b.push_back(0);                  // its mode
  b.push_back(0);                  // duty
  b.push_back(1);                  // wave, one step
  b.resize(b.size() + 4, 0);
  b.push_back(0);
  b.push_back(4);
  putText(b, "bass");
  b.push_back(1);                  // FM
  const uint8_t head[4] = {p.alg, p.fb, p.fms, p.ams};
  b.insert(b.end(), head, head + 4);
  constexpr uint8_t kOffset[8] = {3, 4, 5, 6, 7, 2, 1, 0};
  for (const FmOperator& o : p.op) {
    const uint8_t f[12] = {o.am, o.ar, o.d1r, o.mul, o.rr, o.d1l, o.tl, 0, o.rs, kOffset[o.dt], o.d2r, o.ssg_eg};
    b.insert(b.end(), f, f + 12);
  }
  b.resize(b.size() + 50, 0);  // the wavetables and patterns that follow
  return b;
}

TEST(DefleMaskModule, SkipsTheSongAndPsgMacrosToTheFmInstruments) {
  const FmPatch p = opnPatch(Family::OPN);
  for (uint8_t version : {uint8_t{0x18}, uint8_t{0x1A}}) {
    const Bytes plain = dmfModule(version, p);
    for (const Bytes& file : {plain, zlibPacked(plain)}) {
      const ReadResult r = readDefleMaskModule(file);
      ASSERT_TRUE(r.ok()) << r.error;
      ASSERT_EQ(r.entries.size(), 1u);
      EXPECT_EQ(r.entries[0].entry, 1u);
      EXPECT_EQ(r.entries[0].name, "bass");
      EXPECT_EQ(r.entries[0].patch, p);
    }
  }
  Bytes other = dmfModule(0x1A, p);
  other[17] = 0x04;  // Game Boy
  EXPECT_NE(readDefleMaskModule(other).error.find("system"), std::string::npos);
  const Bytes plain = dmfModule(0x1A, p);
  for (size_t n = 0; n + 50 < plain.size(); ++n) EXPECT_FALSE(readDefleMaskModule(std::span(plain.data(), n)).ok());
}

// A module around the project's BTB bank: the same instrument and property
// sections, a module section before them.
Bytes btmFromBank(const Bytes& btb) {
  Bytes b;
  putText(b, "BambooTrackerMod");
  put32(b, 0);
  put32(b, 0x00010601);
  putText(b, "MODULE  ");
  put32(b, 4 + 12);
  b.resize(b.size() + 12, 0);
  b.insert(b.end(), btb.begin() + 24, btb.end());
  set32(b, 16, static_cast<uint32_t>(b.size() - 18));
  return b;
}

TEST(BambooModule, ReadsBackTheEnvelopesAndLfosTheBankWriterWrites) {
  FmPatch withLfo = opnPatch(Family::OPN), plain = opnPatch(Family::OPN);
  for (FmOperator& o : plain.op) o.am = 0;
  plain.fms = plain.ams = 0;
  const CapturedPatch a{.patch = withLfo}, b{.patch = plain};
  const NamedPatch named[] = {{&a, "lead"}, {&b, "pad"}};
  const Bytes file = btmFromBank(btbBytes(named));
  ASSERT_TRUE(sniffBambooModule(file));
  const ReadResult r = readBambooModule(file);
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].name, "lead");
  EXPECT_EQ(r.entries[0].patch, withLfo);
  EXPECT_EQ(r.entries[1].patch, plain);
  for (size_t n = 0; n < file.size(); ++n) {
    const ReadResult cut = readBambooModule(std::span(file.data(), n));
    if (cut.ok()) {
      EXPECT_LT(cut.entries.size(), 2u);
    }
  }
}

}  // namespace
}  // namespace tonecap
