// The formats that trackers and bank players load (FUI, OPNI, WOPN, BTI,
// DMP 11, the VOPM text), the format registry and names cut to their fields.
//
// Every decoder here follows the reader of its format as the format's own
// documentation or loader source lays it out (Furnace's instrument loader
// and papers/newIns.md, libOPNMIDI's wopn_file.c, BambooTracker's bti_io.cpp
// and dmp_io.cpp), never our writers: the offsets are written down a second
// time on purpose. The fixture gives every field of every operator its own
// value, so a swapped field, a shifted byte or a wrong operator order fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fm/opll_registers.hpp"
#include "presets/format.hpp"
#include "presets/gyb.hpp"
#include "presets/name_field.hpp"
#include "presets/presets.hpp"
#include "vgm_builder.hpp"
#include "worked_patch.hpp"

namespace tonecap::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// --- Fixture ----------------------------------------------------------------

// Slot s = chip operators 1, 3, 2, 4 (OPM M1, M2, C1, C2).
FmPatch distinctPatch(Family family) {
  FmPatch p;
  p.family = family;
  // The tables are indexed by slot, so position 1 belongs to operator 3. No dt is 0 or 4: Furnace
  // stores both codes as 3, and 4 would come back as 0 and fail the comparison. am has just two
  // values, and 1, 1, 0, 0 still shows a swap of slots 1 and 2.
  constexpr uint8_t dt[4] = {1, 6, 2, 5}, mul[4] = {3, 7, 11, 14}, tl[4] = {17, 38, 59, 100},
                    rs[4] = {1, 3, 0, 2}, ar[4] = {21, 25, 29, 19}, am[4] = {1, 1, 0, 0},
                    d1r[4] = {9, 13, 4, 27}, d2r[4] = {2, 8, 15, 23}, d1l[4] = {5, 10, 12, 1},
                    rr[4] = {6, 9, 13, 4}, ssg[4] = {0x9, 0xB, 0xE, 0x0}, dt2[4] = {1, 2, 3, 0};
  for (size_t s = 0; s < 4; ++s) {
    FmOperator& o = p.op[s];
    // This replaces the whole operator, so fields not named here fall back to their defaults. The
    // family's own fields must therefore be set after it.
    o = {.dt = dt[s], .mul = mul[s], .tl = tl[s], .rs = rs[s], .ar = ar[s], .am = am[s], .d1r = d1r[s],
         .d2r = d2r[s], .d1l = d1l[s], .rr = rr[s]};
    // Three codes have the enable bit 8 set and one is 0, so both the shape bits and the "off"
    // case reach the decoders: 0xB is shape 3, 0x0 is off.
    if (family == Family::OPN) o.ssg_eg = ssg[s];
    if (family == Family::OPM) o.dt2 = dt2[s];
  }
  // The four channel values differ from each other, so a writer that swaps two of them is caught.
  p.alg = 5;
  p.fb = 3;
  p.fms = 6;
  p.ams = 2;
  return p;
}

// The same as a run captures it: on its family's first chip, with the OPM
// chip's LFO registers.
CapturedPatch distinctCapture(Family family) {
  CapturedPatch c = captured(distinctPatch(family), 0, {family == Family::OPM ? ChipType::YM2151 : ChipType::YM2612, 0});
  if (family == Family::OPM) c.lfo = {.lfrq = 200, .amd = 77, .pmd = 99, .wf = 2, .ne = 1, .nfrq = 17};
  return c;
}

// Operators 1, 2, 3, 4 of the chip as slots.
constexpr size_t kSlotOfChipOp[4] = {0, 2, 1, 3};

// The shift binds tighter than the or: bytes 0x34 0x12 give 0x1234. at() throws past the end, so a
// file that is too short fails the test instead of yielding stray values.
unsigned le16(const Bytes& b, size_t at) { return b.at(at) | b.at(at + 1) << 8; }
unsigned be16(const Bytes& b, size_t at) { return b.at(at) << 8 | b.at(at + 1); }
uint32_t le32(const Bytes& b, size_t at) {
  // The top byte is widened to unsigned first, because a value from 0x80 up shifted by 24 would
  // land in the sign bit of an int.
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}
// The caller must make sure that at + n lies within b, since iterators are not range-checked the
// way at() is.
std::string text(const Bytes& b, size_t at, size_t n) { return {b.begin() + at, b.begin() + at + n}; }
// A zero-terminated string in a field of `n` bytes.
std::string cString(const Bytes& b, size_t at, size_t n) {
  std::string s = text(b, at, n);
  // Without a zero in the field find gives npos and substr keeps all n bytes, so a name that fills
  // its field needs no terminator.
  return s.substr(0, s.find('\0'));
}

// --- Furnace .fui -------------------------------------------------------------

struct FurnaceOp {
  // The members stand in the order in which the eight bytes of an operator are unpacked: ksr, dt
  // and mult share the first, sus and tl the second, and so on to dam, dt2 and ws.
  unsigned ksr, dt, mult, sus, tl, rs, vib, ar, am, ksl, dr, egt, kvs, d2r, sl, rr, dvb, ssgEnv, dam, dt2, ws;
};
struct FurnaceIns {
  unsigned version, type;
  std::string name;
  unsigned opCount, opEnable, alg, fb, fms2, ams, fms, ams2, ops, opllPreset;
  FurnaceOp op[4];
};

// As DivInstrument::readInsDataNew and readFeatureFM read a file.
FurnaceIns readFui(const Bytes& b) {
  // Zeroing matters: a file without an FM block leaves opCount at 0, and the tests' check of the
  // operator count then fails.
  FurnaceIns ins{};
  EXPECT_EQ(text(b, 0, 4), "FINS");
  ins.version = le16(b, 4);
  ins.type = le16(b, 6);
  // Four bytes of magic, two of version and two of type come first. From here on the file is a
  // chain of blocks, each a two-letter code, a 16-bit length and that many bytes.
  size_t at = 8;
  while (at < b.size()) {
    const std::string code = text(b, at, 2);
    const size_t len = le16(b, at + 2);
    const size_t data = at + 4;
    // A non-fatal check, because gtest's ASSERT macros need a function that returns void. The loop
    // still ends on a wrong length, as each round moves on by at least the four header bytes.
    EXPECT_LE(data + len, b.size()) << code;
    if (code == "NA") {
      ins.name = cString(b, data, len);
    } else if (code == "FM") {
      size_t c = data;
      const unsigned flags = b.at(c++);
      // One byte holds both nibbles: four operators, all enabled, are 0xF4.
      ins.opEnable = flags >> 4;
      ins.opCount = flags & 15;
      unsigned n = b.at(c++);
      ins.alg = (n >> 4) & 7, ins.fb = n & 7;
      n = b.at(c++);
      // With ams 2 and fms 6 the byte is 2 << 3 | 6 = 0x16. fms2 takes the top three bits and must
      // read as 0 for the chips tested here.
      ins.fms2 = (n >> 5) & 7, ins.ams = (n >> 3) & 3, ins.fms = n & 7;
      n = b.at(c++);
      // Bit 5 chooses between four and two operators, and the five bits under it hold the OPLL
      // preset. That leaves room for preset 16, one more than four bits could hold.
      ins.ams2 = (n >> 6) & 3, ins.ops = (n & 32) ? 4 : 2, ins.opllPreset = n & 31;
      // The extra byte must be skipped from this version on, or each operator field would be read
      // one byte early. The tests accept a range of versions, so both layouts are handled.
      if (ins.version >= 224) ++c;  // block
      // The count nibble can say up to 15 while op has room for four. A larger count stops at
      // four, and the length check after the loop then reports the bytes left over.
      for (unsigned i = 0; i < ins.opCount && i < 4; ++i) {
        FurnaceOp& o = ins.op[i];
        // Slot 0 of the fixture has register detune 1, which Furnace stores as 4, and multiplier
        // 3, so this byte is 0x43.
        n = b.at(c++), o.ksr = n >> 7, o.dt = (n >> 4) & 7, o.mult = n & 15;
        n = b.at(c++), o.sus = n >> 7, o.tl = n & 127;
        n = b.at(c++), o.rs = (n >> 6) & 3, o.vib = (n >> 5) & 1, o.ar = n & 31;
        n = b.at(c++), o.am = n >> 7, o.ksl = (n >> 5) & 3, o.dr = n & 31;
        n = b.at(c++), o.egt = n >> 7, o.kvs = (n >> 5) & 3, o.d2r = n & 31;
        n = b.at(c++), o.sl = (n >> 4) & 15, o.rr = n & 15;
        n = b.at(c++), o.dvb = (n >> 4) & 15, o.ssgEnv = n & 15;
        n = b.at(c++), o.dam = (n >> 5) & 7, o.dt2 = (n >> 3) & 3, o.ws = n & 7;
      }
      // Four operators take 4 + 4 * 8 = 36 bytes, or 37 with the block byte. Any other length
      // means that the writer and this layout disagree, even if the values happen to match.
      EXPECT_EQ(c, data + len) << "FM block length";
    } else {
      ADD_FAILURE() << "unexpected feature " << code;
    }
    // The next block is found from the stated length and not from c, so an error inside one block
    // does not shift the reading of those after it.
    at = data + len;
  }
  // A last block whose stated length runs past the file leaves at beyond the size, and that fails
  // here.
  EXPECT_EQ(at, b.size());
  return ins;
}

// The chip's detune code of a Furnace detune value: the players' dtTable.
constexpr unsigned kFurnaceDtToRegister[8] = {7, 6, 5, 0, 1, 2, 3, 4};

TEST(Fui, EveryFieldAsFurnaceReadsIt) {
  for (Family family : {Family::OPN, Family::OPM}) {
    SCOPED_TRACE(family == Family::OPN ? "OPN" : "OPM");
    const FmPatch p = distinctPatch(family);
    const FurnaceIns f = readFui(fuiBytes(p, "song_7"));
    EXPECT_GE(f.version, 127u);  // the feature-block form
    EXPECT_EQ(f.type, family == Family::OPN ? 1u : 33u);
    EXPECT_EQ(f.name, "song_7");
    EXPECT_EQ(f.opCount, 4u);
    EXPECT_EQ(f.opEnable, 0xFu);
    EXPECT_EQ(f.ops, 4u);
    EXPECT_EQ(f.alg, p.alg);
    EXPECT_EQ(f.fb, p.fb);
    EXPECT_EQ(f.fms, p.fms);
    EXPECT_EQ(f.ams, p.ams);
    // The values are small and unsigned, so the sum is 0 only when each of them is 0.
    EXPECT_EQ(f.fms2 + f.ams2 + f.opllPreset, 0u);
    // Furnace keeps operators in register slot order for both families.
    for (size_t s = 0; s < 4; ++s) {
      SCOPED_TRACE(s);
      const FmOperator& o = p.op[s];
      const FurnaceOp& q = f.op[s];
      // The comparison runs from the stored value back to the register code: code 6 is stored as
      // 1, and entry 1 of the table is 6.
      EXPECT_EQ(kFurnaceDtToRegister[q.dt], o.dt);
      EXPECT_EQ(q.mult, o.mul);
      EXPECT_EQ(q.tl, o.tl);
      EXPECT_EQ(q.rs, o.rs);
      EXPECT_EQ(q.ar, o.ar);
      EXPECT_EQ(q.am, o.am);
      EXPECT_EQ(q.dr, o.d1r);
      EXPECT_EQ(q.d2r, o.d2r);
      EXPECT_EQ(q.sl, o.d1l);
      EXPECT_EQ(q.rr, o.rr);
      // SSG-EG and DT2 are compared for both families. The fixture sets one of them per family, so
      // a writer that stores the other family's field is caught as well.
      EXPECT_EQ(q.ssgEnv, o.ssg_eg);
      EXPECT_EQ(q.dt2, o.dt2);
      EXPECT_EQ(q.kvs, 2u);  // volume scales the carriers, as in a new instrument
      // These fields have no counterpart in an OPN or OPM patch, so each must be 0. As above, one
      // sum checks them all.
      EXPECT_EQ(q.ksr + q.sus + q.vib + q.ksl + q.egt + q.dvb + q.dam + q.ws, 0u);
    }
  }
}

// The stored values are compared directly here, since going back through the table turns 3 into 0
// and could not show what became of code 4.
TEST(Fui, DetuneCodesFourAndZeroAreBothNoDetune) {
  FmPatch p = distinctPatch(Family::OPN);
  p.op[0].dt = 4;
  p.op[1].dt = 0;
  const FurnaceIns f = readFui(fuiBytes(p, ""));
  EXPECT_EQ(f.op[0].dt, 3u);
  EXPECT_EQ(f.op[1].dt, 3u);
  EXPECT_EQ(f.name, "");  // an empty name leaves the name block out
}

// --- OPNI and WOPN --------------------------------------------------------------

struct WopnEntry {
  std::string name;
  int noteOffset;
  unsigned percKey, fbalg, lfosens;
  uint8_t op[4][7];  // dtfm_30, level_40, rsatk_50, amdecay1_60, decay2_70, susrel_80, ssgeg_90
  // Both delays at 0 mark an unused slot in a bank; see blank(). A single instrument file has no
  // delays, so they stay 0 there without that meaning.
  unsigned delayOn, delayOff;
};

// WOPN_parseInstrument.
WopnEntry readWopnEntry(const Bytes& b, size_t at, bool withDelays) {
  // The fixed part is 32 bytes of name, 2 of note offset, 3 single bytes and 4 * 7 operator bytes,
  // 65 in all. Bank entries add two 16-bit delays, which makes their stride 69.
  WopnEntry e{};
  e.name = cString(b, at, 32);
  // The cast brings back the sign: the bytes 0xFF 0xF4 read as 65524 and become -12.
  e.noteOffset = static_cast<int16_t>(be16(b, at + 32));
  e.percKey = b.at(at + 34);
  e.fbalg = b.at(at + 35);
  e.lfosens = b.at(at + 36);
  // Operators are stored whole, one after the other, not register by register: operator 2,
  // register 3 lies at 37 + 14 + 3 = 54 from the start of the entry.
  for (size_t l = 0; l < 4; ++l)
    for (size_t r = 0; r < 7; ++r) e.op[l][r] = b.at(at + 37 + 7 * l + r);
  if (withDelays) {
    e.delayOn = be16(b, at + 65);
    e.delayOff = be16(b, at + 67);
  }
  return e;
}

// The entry's register bytes against the patch, by the chip's register
// layout; the players write operators[l] at register offset 4 * l.
void expectEntryHolds(const WopnEntry& e, const FmPatch& p) {
  // Algorithm 5 with feedback 3 makes 3 << 3 | 5 = 0x1D. In these expressions the shift is done
  // before the mask.
  EXPECT_EQ(e.fbalg & 7, p.alg);
  EXPECT_EQ(e.fbalg >> 3 & 7, p.fb);
  EXPECT_EQ(e.lfosens & 7, p.fms);
  EXPECT_EQ(e.lfosens >> 4 & 3, p.ams);
  // 0xC8 covers bits 3, 6 and 7, which belong to neither sensitivity. The fixture's byte is 2 << 4
  // | 6 = 0x26.
  EXPECT_EQ(e.lfosens & 0xC8, 0u);
  for (size_t s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    const FmOperator& o = p.op[s];
    // Slot s is used unchanged as the entry's operator index. The format keeps register order,
    // unlike the BambooTracker ones, which need kSlotOfChipOp.
    const uint8_t* r = e.op[s];
    EXPECT_EQ(r[0] >> 4 & 7, o.dt);
    EXPECT_EQ(r[0] & 15, o.mul);
    EXPECT_EQ(r[1] & 127, o.tl);
    EXPECT_EQ(r[2] >> 6, o.rs);
    EXPECT_EQ(r[2] & 31, o.ar);
    EXPECT_EQ(r[3] >> 7, o.am);
    EXPECT_EQ(r[3] & 31, o.d1r);
    EXPECT_EQ(r[4] & 31, o.d2r);
    EXPECT_EQ(r[5] >> 4, o.d1l);
    EXPECT_EQ(r[5] & 15, o.rr);
    EXPECT_EQ(r[6], o.ssg_eg);
  }
}

TEST(Opni, Version2FileOf79Bytes) {
  const FmPatch p = distinctPatch(Family::OPN);
  const Bytes b = opniBytes(p, "song_7");
  // The size check is fatal because b[13] below is not range-checked. 79 is 11 bytes of magic, 2
  // of version, 1 for the kind and the 65-byte entry.
  ASSERT_EQ(b.size(), 79u);
  // The length is passed because the magic ends in a zero byte. Built from the literal alone, the
  // string would stop before it and have 10 characters.
  EXPECT_EQ(text(b, 0, 11), std::string("WOPN2-IN2T\0", 11));
  EXPECT_EQ(le16(b, 11), 2u);
  EXPECT_EQ(b[13], 0);  // melodic
  const WopnEntry e = readWopnEntry(b, 14, false);
  EXPECT_EQ(e.name, "song_7");
  EXPECT_EQ(e.noteOffset, 0);
  EXPECT_EQ(e.percKey, 0u);
  expectEntryHolds(e, p);
}

// What WOPN_LoadBankFromMem finds, with the size rules checked on the way.
struct WopnBank {
  unsigned melodicBanks, percussionBanks, lfo, chip;
  std::vector<std::pair<unsigned, unsigned>> melodicLsbMsb;
  std::vector<WopnEntry> melodic, percussion;
};

WopnBank readWopn(const Bytes& b) {
  WopnBank w{};
  EXPECT_EQ(text(b, 0, 11), std::string("WOPN2-B2NK\0", 11));
  EXPECT_EQ(le16(b, 11), 2u);
  // The bank counts are big-endian although the version just before them is little-endian, so the
  // two helpers must not be swapped.
  w.melodicBanks = be16(b, 13);
  w.percussionBanks = be16(b, 15);
  w.lfo = b.at(17) & 15;
  w.chip = b.at(17) >> 4 & 1;
  const size_t banks = w.melodicBanks + w.percussionBanks;
  // One melodic and one percussion bank give 18 + 68 + 17664 = 17750 bytes. The size follows from
  // the counts alone, so a wrong count or a missing entry shows here first.
  EXPECT_EQ(b.size(), 18 + 34 * banks + 69 * 128 * banks);
  if (b.size() != 18 + 34 * banks + 69 * 128 * banks) return w;  // the counts do not describe the file
  size_t at = 18;
  // A bank's record is 34 bytes, with LSB and MSB in the last two. The melodic records come first,
  // then the percussion ones, which are stepped over unread.
  for (size_t i = 0; i < w.melodicBanks; ++i, at += 34) w.melodicLsbMsb.emplace_back(b.at(at + 32), b.at(at + 33));
  at += 34 * w.percussionBanks;
  // The position carries on through both loops: all melodic instruments lie ahead of the
  // percussion ones, 128 to a bank whether used or not.
  for (size_t i = 0; i < 128 * w.melodicBanks; ++i, at += 69) w.melodic.push_back(readWopnEntry(b, at, true));
  for (size_t i = 0; i < 128 * w.percussionBanks; ++i, at += 69) w.percussion.push_back(readWopnEntry(b, at, true));
  return w;
}

// A slot with just one delay at 0 does not count as blank. The test also asks for both delays to
// be non-zero in a used slot, so such a half-filled one fails there.
bool blank(const WopnEntry& e) { return e.delayOn == 0 && e.delayOff == 0; }

class WopnSizes : public ::testing::TestWithParam<size_t> {};

TEST_P(WopnSizes, AsManyBanksOf128AsNeededAndBlankSlotsAfter) {
  const size_t count = GetParam();
  std::vector<CapturedPatch> patches;
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    CapturedPatch p = distinctCapture(Family::OPN);
    // TL is a 7-bit field, hence the modulo. Instrument 128 gets TL 0 again like instrument 0, and
    // there the name tells them apart.
    p.patch.op[0].tl = static_cast<uint8_t>(i % 128);  // tells the instruments apart
    patches.push_back(p);
    names.push_back("song_" + std::to_string(i));
  }
  std::vector<NamedPatch> named;
  // The entries point at the patches and view the names, so they are made only after both vectors
  // have stopped growing. Made in the first loop, they would dangle once a push_back moved the
  // elements.
  for (size_t i = 0; i < count; ++i) named.push_back({&patches[i], names[i]});

  const WopnBank w = readWopn(wopnBytes(named));
  // No patches at all still make one melodic bank, and patch 129 opens the second.
  const unsigned expectedBanks = count <= 128 ? 1 : 2;
  ASSERT_EQ(w.melodicBanks, expectedBanks);
  EXPECT_EQ(w.percussionBanks, 1u);  // the bank editor refuses a file without one
  EXPECT_EQ(w.lfo, 0u);
  EXPECT_EQ(w.chip, 0u);  // YM2612 patches
  for (unsigned i = 0; i < expectedBanks; ++i)
    EXPECT_EQ(w.melodicLsbMsb[i], (std::pair<unsigned, unsigned>{i, 0})) << i;
  // The loop covers every slot of every melodic bank: with 129 patches there are 256 slots, and
  // 129 to 255 must be blank.
  for (size_t i = 0; i < w.melodic.size(); ++i) {
    SCOPED_TRACE(i);
    const WopnEntry& e = w.melodic[i];
    if (i < count) {
      EXPECT_FALSE(blank(e));
      EXPECT_NE(e.delayOn, 0u);
      EXPECT_NE(e.delayOff, 0u);
      EXPECT_EQ(e.name, names[i]);
      expectEntryHolds(e, patches[i].patch);
    } else {
      EXPECT_TRUE(blank(e));
    }
  }
  for (const WopnEntry& e : w.percussion) EXPECT_TRUE(blank(e));
}

// The counts sit on the edges: an empty bank, a single instrument, a bank exactly full and one
// instrument too many for it.
INSTANTIATE_TEST_SUITE_P(Counts, WopnSizes, ::testing::Values(0, 1, 128, 129));

TEST(Wopn, ChipBitIsSetForABankOfYM2608KindPatchesOnly) {
  CapturedPatch a = distinctCapture(Family::OPN), b = a;
  a.chip = {ChipType::YM2608, 0};
  b.chip = {ChipType::YM2203, 1};
  // The entries hold the addresses of a and b, so changing b.chip further down changes what the
  // next wopnBytes call sees without building the array again.
  const NamedPatch opna[] = {{&a, "a"}, {&b, "b"}};
  EXPECT_EQ(readWopn(wopnBytes(opna)).chip, 1u);
  // One YM2612 patch among the others is enough to clear the bit, while a YM2203 beside a YM2608
  // leaves it set.
  b.chip = {ChipType::YM2612, 0};
  EXPECT_EQ(readWopn(wopnBytes(opna)).chip, 0u);
}

// --- BambooTracker .bti ---------------------------------------------------------

struct BtiOp {
  unsigned enabled, ar, ks, dr, dt, sr, sl, rr, tl, ml;
  // Signed, since -1 stands for "off". 0 cannot do that, because it is also the shape number of an
  // enabled SSG-EG. The BTI, BTB and FF readers share this rule.
  int ssgeg;
};
struct BtiIns {
  uint32_t version;
  std::string name;
  unsigned type;
  BtiOp op[4];  // operators 1, 2, 3, 4
  unsigned al, fb;
  // Stays false until an LFO block is read. The am bits live in that block too, so they mean
  // something only when this is true.
  bool lfo = false;
  unsigned lfoFreq, pms, ams, am[4], count;
};

// An FM envelope block's bytes from `d` (after its offset byte), as BtiIO and
// BtbIO read them; the position after them.
size_t readBtEnvelope(const Bytes& b, size_t d, BtiIns& ins) {
  // The block is one byte for the channel and six for each operator, 25 in all; readBtb checks the
  // returned position against that number.
  unsigned t = b.at(d++);
  ins.al = t >> 4, ins.fb = t & 15;
  for (BtiOp& o : ins.op) {
    // The enable flag shares its byte with the attack rate: operator 1 of the fixture, switched on
    // with rate 21, is 0x20 | 21 = 0x35.
    t = b.at(d++), o.enabled = (t & 0x20) != 0, o.ar = t & 31;
    t = b.at(d++), o.ks = t >> 5, o.dr = t & 31;
    t = b.at(d++), o.dt = t >> 5, o.sr = t & 31;
    t = b.at(d++), o.sl = t >> 4, o.rr = t & 15;
    o.tl = b.at(d++);
    // Bit 7 set means no SSG-EG. Code 0x9 with multiplier 3 is stored as 0x13 and reads as shape
    // 1; code 0 sets bit 7 and reads as -1.
    t = b.at(d++), o.ml = t & 15, o.ssgeg = (t & 0x80) ? -1 : (t >> 4 & 7);
  }
  return d;
}

// An FM LFO block's bytes from `d`.
size_t readBtLfo(const Bytes& b, size_t d, BtiIns& ins) {
  ins.lfo = true;
  unsigned t = b.at(d++);
  ins.lfoFreq = t >> 4, ins.pms = t & 15;
  t = b.at(d++);
  ins.ams = t & 15;
  // Operator n + 1 has its AM flag in bit 4 + n, in chip order and not slot order. The fixture's
  // flags 1, 1, 0, 0 by slot become 1, 0, 1, 0, and with ams 2 the byte is 0x52.
  for (int n = 0; n < 4; ++n) ins.am[n] = t >> (4 + n) & 1;
  ins.count = b.at(d++);
  return d;
}

// BtiIO::load for an FM instrument, with every offset field followed.
BtiIns readBti(const Bytes& b) {
  BtiIns ins{};
  EXPECT_EQ(text(b, 0, 16), "BambooTrackerIst");
  // Offsets in this format count from the place where they are stored, not from the start of the
  // file. The section offsets below follow the same rule.
  EXPECT_EQ(16 + le32(b, 16), b.size()) << "EOF offset";
  ins.version = le32(b, 20);
  size_t glob = 24;
  EXPECT_EQ(text(b, glob, 8), "INSTRMNT");
  glob += 8;
  const size_t instOfs = le32(b, glob);
  size_t c = glob + 4;
  const size_t nameLen = le32(b, c);
  c += 4;
  ins.name = text(b, c, nameLen);
  c += nameLen;
  ins.type = b.at(c++);
  ++c;  // envelope reset
  // The ten sequence bytes exist from this version on. For an older file they must not be
  // consumed, or c would run past the end of the section.
  if (ins.version >= 0x010100) {
    for (int i = 0; i < 10; ++i) EXPECT_EQ(b.at(c++), 0x80) << "no sequence " << i;
  }
  // Two ways must meet: c has walked field by field, while glob + instOfs is where the file says
  // the section ends.
  EXPECT_EQ(c, glob + instOfs);
  glob += instOfs;
  EXPECT_EQ(text(b, glob, 8), "INSTPROP");
  glob += 8;
  const size_t propEnd = glob + le32(b, glob);
  c = glob + 4;
  EXPECT_EQ(propEnd, b.size());
  while (c < propEnd) {
    const unsigned kind = b.at(c++);
    // A property's length byte counts itself: an envelope states 26 for its 25 bytes and an LFO 4
    // for its 3. Hence the end is measured from the length byte while the data begins one further.
    const size_t end = c + b.at(c);
    size_t d = c + 1;
    if (kind == 0x00) {
      d = readBtEnvelope(b, d, ins);
    } else if (kind == 0x01) {
      d = readBtLfo(b, d, ins);
    } else {
      ADD_FAILURE() << "unexpected property " << kind;
      break;
    }
    EXPECT_EQ(d, end) << "property " << kind;
    c = end;
  }
  return ins;
}

// Every FM field of `p` as BambooTracker's instrument holds it: envelope,
// and the LFO when the patch uses one.
void expectBtFm(const BtiIns& f, const FmPatch& p) {
  EXPECT_EQ(f.al, p.alg);
  EXPECT_EQ(f.fb, p.fb);
  bool am = false;
  for (size_t n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    // The instrument lists operators 1 to 4, the patch holds slots 1, 3, 2, 4: for n = 1 the patch
    // operator is slot 2.
    const FmOperator& o = p.op[kSlotOfChipOp[n]];
    const BtiOp& q = f.op[n];
    EXPECT_TRUE(q.enabled);
    EXPECT_EQ(q.ar, o.ar);
    EXPECT_EQ(q.ks, o.rs);
    EXPECT_EQ(q.dr, o.d1r);
    EXPECT_EQ(q.dt, o.dt);
    EXPECT_EQ(q.sr, o.d2r);
    EXPECT_EQ(q.sl, o.d1l);
    EXPECT_EQ(q.rr, o.rr);
    EXPECT_EQ(q.tl, o.tl);
    EXPECT_EQ(q.ml, o.mul);
    EXPECT_EQ(q.ssgeg, (o.ssg_eg & 8) ? o.ssg_eg & 7 : -1);
    // The AM flags can be compared only when the LFO block was read. The case where the block is
    // wrongly absent is caught after the loop.
    if (f.lfo) {
      EXPECT_EQ(f.am[n], o.am);
    }
    am = am || o.am;
  }
  // The block must be present exactly when fms, ams or some operator's AM bit is non-zero. The
  // check runs after the loop because am is gathered there.
  ASSERT_EQ(f.lfo, p.fms || p.ams || am);
  if (!f.lfo) return;
  EXPECT_EQ(f.pms, p.fms);
  EXPECT_EQ(f.ams, p.ams);
  EXPECT_EQ(f.lfoFreq, 0u);
  EXPECT_EQ(f.count, 0u);
}

TEST(Bti, FmEnvelopeAndLfoAsBambooTrackerReadsThem) {
  const FmPatch p = distinctPatch(Family::OPN);
  const BtiIns f = readBti(btiBytes(p, "song_7"));
  // The lower bound also makes sure that readBti went through its check of the ten sequence bytes.
  EXPECT_GE(f.version, 0x010100u);
  EXPECT_LE(f.version, 0x010400u);  // the newest the OPN2 bank editor takes
  EXPECT_EQ(f.name, "song_7");
  EXPECT_EQ(f.type, 0u);
  expectBtFm(f, p);
}

TEST(Bti, NoLfoPropertyWithoutModulation) {
  FmPatch p = distinctPatch(Family::OPN);
  // Both sensitivities and every AM bit have to be cleared, since any one of them alone keeps the
  // LFO property.
  p.fms = p.ams = 0;
  for (FmOperator& o : p.op) o.am = 0;
  const Bytes b = btiBytes(p, "");
  const BtiIns f = readBti(b);
  EXPECT_FALSE(f.lfo);
  EXPECT_EQ(f.name, "");
}

// --- BambooTracker .btb ---------------------------------------------------------

// BtbIO::load and BtBank::loadInstrument for FM instruments: the instrument
// section, then each instrument's envelope and LFO found by the numbers it
// refers to in the property section.
std::vector<BtiIns> readBtb(const Bytes& b) {
  EXPECT_EQ(text(b, 0, 16), "BambooTrackerBnk");
  EXPECT_EQ(16 + le32(b, 16), b.size()) << "EOF offset";
  const uint32_t version = le32(b, 20);
  EXPECT_LE(version, 0x010200u);
  size_t glob = 24;
  EXPECT_EQ(text(b, glob, 8), "INSTRMNT");
  glob += 8;
  const size_t instEnd = glob + le32(b, glob);
  size_t c = glob + 4;
  const unsigned count = b.at(c++);
  std::vector<BtiIns> list(count);
  // An instrument holds only the numbers of its envelope and LFO. Their data comes in a later
  // section, so the numbers are kept here and resolved once everything has been read.
  std::vector<unsigned> envelopeOf(count), lfoOf(count);
  for (unsigned i = 0; i < count; ++i) {
    BtiIns& ins = list[i];
    ins.version = version;
    EXPECT_EQ(b.at(c), i) << "instrument number";
    // The record's length counts from its own four bytes, which follow the one-byte instrument
    // number.
    const size_t end = c + 1 + le32(b, c + 1);
    size_t d = c + 5;
    const size_t nameLen = le32(b, d);
    ins.name = text(b, d + 4, nameLen);
    d += 4 + nameLen;
    ins.type = b.at(d++);
    envelopeOf[i] = b.at(d++);
    lfoOf[i] = b.at(d++);
    for (int k = 0; k < 40; ++k) EXPECT_EQ(b.at(d++), 0x80) << "no sequence " << k;
    EXPECT_EQ(b.at(d++), 0) << "envelope reset";
    for (int k = 0; k < 8; ++k) EXPECT_EQ(b.at(d++), 0x80) << "no operator sequence " << k;
    EXPECT_EQ(d, end) << "instrument " << i;
    c = end;
  }
  EXPECT_EQ(c, instEnd);
  c = instEnd;
  EXPECT_EQ(text(b, c, 8), "INSTPROP");
  const size_t propEnd = c + 8 + le32(b, c + 8);
  EXPECT_EQ(propEnd, b.size());
  c += 12;
  // The places stored are those after the length byte, where readBtEnvelope and readBtLfo expect
  // to start.
  std::map<unsigned, size_t> envelopes, lfos;  // number -> its bytes' place
  while (c < propEnd) {
    // A group is a kind, a count and then that many blocks, each a number, a length byte that
    // counts itself, and data. That is why c moves on by b.at(c) from the length byte.
    const unsigned kind = b.at(c++);
    const unsigned blocks = b.at(c++);
    for (unsigned k = 0; k < blocks; ++k) {
      const unsigned number = b.at(c++);
      (kind == 0x00 ? envelopes : lfos)[number] = c + 1;
      c += b.at(c);
    }
    // Each kind other than 0 was filed under lfos above, so this check is what reports a kind the
    // reader does not know.
    EXPECT_LE(kind, 1u) << "unexpected property";
  }
  for (unsigned i = 0; i < count; ++i) {
    // The number is looked up before the map is indexed, because operator[] would add a missing
    // one with place 0 and the file's magic would be decoded as an envelope.
    if (!envelopes.count(envelopeOf[i])) {
      ADD_FAILURE() << "no envelope for instrument " << i;
      continue;
    }
    EXPECT_EQ(readBtEnvelope(b, envelopes[envelopeOf[i]], list[i]), envelopes[envelopeOf[i]] + 25);
    // With the top bit meaning "none", LFO numbers run from 0 to 127, which fits a bank of at most
    // 128 instruments. ins.lfo stays false, as expectBtFm wants for a patch without modulation.
    if (lfoOf[i] & 0x80) continue;  // no LFO
    if (!lfos.count(lfoOf[i])) {
      ADD_FAILURE() << "no LFO for instrument " << i;
      continue;
    }
    EXPECT_EQ(readBtLfo(b, lfos[lfoOf[i]], list[i]), lfos[lfoOf[i]] + 3);
  }
  return list;
}

TEST(Btb, EveryInstrumentAsBambooTrackerReadsItWithOrWithoutLfo) {
  CapturedPatch withLfo = distinctCapture(Family::OPN);
  CapturedPatch plain = withLfo;
  plain.patch.fms = plain.patch.ams = 0;
  for (FmOperator& o : plain.patch.op) o.am = 0;
  CapturedPatch amOnly = plain;
  // Slot 3 is operator 4, so the flag has to arrive in the last of the four AM bits.
  amOnly.patch.op[3].am = 1;  // the AM bit alone keeps the LFO
  const std::string e = "\xC3\xA9";
  const std::string first = "Song " + e + " 0";  // the entries view their names: it outlives them
  const NamedPatch entries[] = {{&plain, first}, {&withLfo, "b"}, {&plain, ""}, {&amOnly, "d"}};
  const std::vector<BtiIns> list = readBtb(btbBytes(entries));
  ASSERT_EQ(list.size(), std::size(entries));
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].name, entries[i].name);
    EXPECT_EQ(list[i].type, 0u);
    expectBtFm(list[i], entries[i].patch->patch);
  }
  // A bank without instruments must still have both sections with offsets that agree, since
  // readBtb checks these before it looks at any instrument.
  EXPECT_TRUE(readBtb(btbBytes({})).empty());
  // More than a file holds: the first 128 (the registry splits the bank).
  const std::vector<NamedPatch> many(130, NamedPatch{&withLfo, "x"});
  EXPECT_EQ(readBtb(btbBytes(many)).size(), 128u);
  EXPECT_EQ(formatSpec(BTB).bankLimit, 128u);
}

// --- PMD .ff --------------------------------------------------------------------

// FfIO::load and loadInstrument: 32 bytes a voice, the registers of
// operators 1, 3, 2, 4 in rows of four, SSG-EG in the bits the chip leaves
// unused, then 0xB0 and 7 bytes of name.
struct FfVoice {
  // The operators use BtiOp for its field names and its -1 rule. Its enabled flag stays 0, as
  // readFf does not set it.
  std::string name;
  unsigned al, fb;
  BtiOp op[4];  // operators 1, 2, 3, 4
};
std::vector<FfVoice> readFf(const Bytes& b) {
  EXPECT_EQ(b.size() % 32, 0u);
  // 0x2000 is 256 voices of 32 bytes, the same limit that the registry gives as bankLimit.
  EXPECT_LE(b.size(), 0x2000u);
  std::vector<FfVoice> list(b.size() / 32);
  // The column of each chip operator within a row of four: operator 2 (n = 1) is in column 2, so
  // its TL is byte 6 of the voice.
  constexpr size_t start[4] = {0, 2, 1, 3};
  for (size_t v = 0; v < list.size(); ++v) {
    const uint8_t* r = &b[32 * v];
    FfVoice& f = list[v];
    for (size_t n = 0; n < 4; ++n) {
      const size_t s = start[n];
      BtiOp& o = f.op[n];
      // The SSG-EG code is put together from three rows. For 0xE in slot 2, bit 3 comes from the
      // dt/ml row, bit 2 from the TL row, and the low two bits, binary 10, from 0x40 in the decay
      // row; the result is shape 6.
      unsigned ssg = (r[s] & 0x80) ? 8 : 0;
      o.dt = (r[s] & 0x70) >> 4, o.ml = r[s] & 15;
      ssg |= (r[4 + s] & 0x80) ? 4 : 0;
      o.tl = r[4 + s] & 0x7F;
      o.ks = r[8 + s] >> 6, o.ar = r[8 + s] & 31;
      ssg |= (r[12 + s] & 0x60) >> 5;
      o.dr = r[12 + s] & 31;
      // No mask is applied, so a stray bit above the 5-bit rate makes the comparison fail. The
      // feedback below is taken the same way.
      o.sr = r[16 + s];
      o.sl = r[20 + s] >> 4, o.rr = r[20 + s] & 15;
      o.ssgeg = (ssg & 8) ? static_cast<int>(ssg & 7) : -1;
    }
    f.fb = r[24] >> 3, f.al = r[24] & 7;
    // The name ends at the first zero or after 7 bytes, so "Song 12" fills the field without a
    // terminator.
    for (size_t k = 0; k < 7 && r[25 + k]; ++k) f.name += static_cast<char>(r[25 + k]);
  }
  return list;
}

TEST(Ff, VoicesAsPmdAndBambooTrackerReadThem) {
  const CapturedPatch patch = distinctCapture(Family::OPN);
  const std::string e = "\xC3\xA9";
  const std::string cut = "abcdef" + e;  // the entries view their names: it outlives them
  const NamedPatch entries[] = {{&patch, "Song 12"}, {&patch, cut}, {&patch, "ab"}};
  const std::vector<FfVoice> list = readFf(ffBytes(entries));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "Song 12");
  EXPECT_EQ(list[1].name, "abcdef");  // 7 bytes of field: no half of "é"
  EXPECT_EQ(list[2].name, "ab");
  for (const FfVoice& f : list) {
    const FmPatch& p = patch.patch;
    EXPECT_EQ(f.al, p.alg);
    EXPECT_EQ(f.fb, p.fb);
    for (size_t n = 0; n < 4; ++n) {
      SCOPED_TRACE(n);
      const FmOperator& o = p.op[kSlotOfChipOp[n]];
      const BtiOp& q = f.op[n];
      EXPECT_EQ(q.ar, o.ar);
      EXPECT_EQ(q.ks, o.rs);
      EXPECT_EQ(q.dr, o.d1r);
      EXPECT_EQ(q.dt, o.dt);
      EXPECT_EQ(q.sr, o.d2r);
      EXPECT_EQ(q.sl, o.d1l);
      EXPECT_EQ(q.rr, o.rr);
      EXPECT_EQ(q.tl, o.tl);
      EXPECT_EQ(q.ml, o.mul);
      EXPECT_EQ(q.ssgeg, (o.ssg_eg & 8) ? o.ssg_eg & 7 : -1);
    }
  }
  // The AM bits go to the chip with register 0x60 (bit 7), where PMD takes them.
  const Bytes b = ffBytes(entries);
  // readFf drops bit 7 of this row, so the AM bits are checked on the raw bytes of the first
  // voice.
  for (size_t s = 0; s < 4; ++s) EXPECT_EQ(b[12 + s] >> 7, patch.patch.op[s].am) << s;
  const std::vector<NamedPatch> many(300, NamedPatch{&patch, "x"});
  EXPECT_EQ(ffBytes(many).size(), 256u * 32);
  EXPECT_EQ(formatSpec(FF).bankLimit, 256u);
  EXPECT_EQ(formatSpec(FF).nameBytes, 7u);
}

// --- DMP version 11 -------------------------------------------------------------

struct DmpIns {
  unsigned version, system, mode, fms, fb, alg, ams;
  struct {
    unsigned mult, tl, ar, dr, sl, rr, am, rs, dt, dt2, d2r, ssgEnv;
  } op[4];
};

// DivEngine::loadDMP (version 11, FM, not the YMU759).
DmpIns readDmp11(const Bytes& b) {
  DmpIns d{};
  // 7 header bytes and 11 for each of four operators make 51. The two-operator OPLL form further
  // down is also read as four operators.
  EXPECT_EQ(b.size(), 51u);
  size_t c = 0;
  d.version = b.at(c++);
  d.system = b.at(c++);
  d.mode = b.at(c++);
  d.fms = b.at(c++), d.fb = b.at(c++), d.alg = b.at(c++), d.ams = b.at(c++);
  for (auto& o : d.op) {
    o.mult = b.at(c++), o.tl = b.at(c++), o.ar = b.at(c++), o.dr = b.at(c++), o.sl = b.at(c++);
    o.rr = b.at(c++), o.am = b.at(c++), o.rs = b.at(c++);
    // The two detunes share a byte: DT2 in the high nibble, the ordinary detune in the low one.
    const unsigned dt = b.at(c++);
    o.dt2 = dt >> 4, o.dt = dt & 15;
    o.d2r = b.at(c++), o.ssgEnv = b.at(c++);
  }
  EXPECT_EQ(c, b.size());
  return d;
}

TEST(Dmp11, GenesisForOpnAndArcadeWithDt2ForOpm) {
  for (Family family : {Family::OPN, Family::OPM}) {
    SCOPED_TRACE(family == Family::OPN ? "OPN" : "OPM");
    const FmPatch p = distinctPatch(family);
    const DmpIns d = readDmp11(dmp11Bytes(p));
    EXPECT_EQ(d.version, 11u);
    EXPECT_EQ(d.system, family == Family::OPN ? 2u : 8u);  // Genesis, arcade
    EXPECT_EQ(d.mode, 1u);                                 // FM
    EXPECT_EQ(d.fms, p.fms);
    EXPECT_EQ(d.fb, p.fb);
    EXPECT_EQ(d.alg, p.alg);
    EXPECT_EQ(d.ams, p.ams);
    for (size_t s = 0; s < 4; ++s) {  // slot order, as both readers take it
      SCOPED_TRACE(s);
      const FmOperator& o = p.op[s];
      const auto& q = d.op[s];
      EXPECT_EQ(q.mult, o.mul);
      EXPECT_EQ(q.tl, o.tl);
      EXPECT_EQ(q.ar, o.ar);
      EXPECT_EQ(q.dr, o.d1r);
      EXPECT_EQ(q.sl, o.d1l);
      EXPECT_EQ(q.rr, o.rr);
      EXPECT_EQ(q.am, o.am);
      EXPECT_EQ(q.rs, o.rs);
      // The added 3 lifts the signed detune above zero, so that it fits the low nibble beside DT2.
      EXPECT_EQ(q.dt, static_cast<unsigned>(detuneSigned(o.dt) + 3));
      EXPECT_EQ(q.dt2, o.dt2);
      EXPECT_EQ(q.d2r, o.d2r);
      EXPECT_EQ(q.ssgEnv, o.ssg_eg);
    }
  }
  // Version 7 is unchanged beside it.
  const Bytes v7 = dmpBytes(workedPatch());
  EXPECT_EQ(Bytes(v7.begin(), v7.begin() + 3), (Bytes{7, 1, 1}));
}

// --- VOPM text ------------------------------------------------------------------

struct VopmVoice {
  // Every label other than LFO: and CH: ends up in ops, so a test that counts four entries there
  // also notices a line that does not belong.
  std::string number, name;
  std::vector<unsigned> lfo, ch;
  std::map<std::string, std::vector<unsigned>> ops;
};

// As DivEngine::loadOPM reads it: "//" lines are comments, every other line
// is a label token and space-separated numbers.
VopmVoice readVopm(const Bytes& b) {
  VopmVoice v;
  std::istringstream in(std::string(b.begin(), b.end()));
  std::string line;
  while (std::getline(in, line)) {
    // getline splits at the line feed alone, so the carriage return of a CRLF ending would stay on
    // the line, most visibly at the end of the name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.rfind("//", 0) == 0) continue;
    if (line.rfind("@:", 0) == 0) {
      // "@:0 song_opm7" splits at the first space: the number is "0" and the name is all that
      // follows, further spaces included.
      const size_t space = line.find(' ');
      v.number = line.substr(2, space - 2);
      v.name = line.substr(space + 1);
      continue;
    }
    std::istringstream fields(line);
    std::string label;
    fields >> label;
    std::vector<unsigned> values;
    for (unsigned x; fields >> x;) values.push_back(x);
    // Extraction stops at the first token that is not a number. The end of the line is reached
    // only if every token was one, so "12x" or a stray word fails here.
    EXPECT_TRUE(fields.eof()) << line;
    if (label == "LFO:")
      v.lfo = values;
    else if (label == "CH:")
      v.ch = values;
    else
      v.ops[label] = values;
  }
  return v;
}

TEST(Vopm, VoiceLinesAsFurnaceAndVopmReadThem) {
  const CapturedPatch c = distinctCapture(Family::OPM);
  const FmPatch& p = c.patch;
  const VopmVoice v = readVopm(opmBytes(c, "song_opm7"));
  EXPECT_EQ(v.number, "0");
  EXPECT_EQ(v.name, "song_opm7");
  EXPECT_EQ(v.lfo, (std::vector<unsigned>{200, 77, 99, 2, 17}));  // LFRQ AMD PMD WF NFRQ
  // PAN FL CON AMS PMS SLOT NE
  ASSERT_EQ(v.ch.size(), 7u);
  // The values are checked from the second on; the panning in front of them is not compared.
  EXPECT_EQ(v.ch[1], p.fb);
  EXPECT_EQ(v.ch[2], p.alg);
  EXPECT_EQ(v.ch[3], p.ams);
  EXPECT_EQ(v.ch[4], p.fms);
  EXPECT_EQ(v.ch[5], 120u);  // all four slots
  EXPECT_EQ(v.ch[6], c.lfo.ne);
  // M1, C1, M2, C2 are slots 0, 2, 1, 3.
  const std::pair<const char*, size_t> lines[] = {{"M1:", 0}, {"C1:", 2}, {"M2:", 1}, {"C2:", 3}};
  ASSERT_EQ(v.ops.size(), 4u);
  for (const auto& [label, s] : lines) {
    SCOPED_TRACE(label);
    const FmOperator& o = p.op[s];
    const std::vector<unsigned>& q = v.ops.at(label);  // AR D1R D2R RR D1L TL KS MUL DT1 DT2 AMS-EN
    ASSERT_EQ(q.size(), 11u);
    // AMS-EN is 128 when on, not 1, so a writer that prints the patch's flag as it stands fails
    // for slots 0 and 1.
    EXPECT_EQ(q, (std::vector<unsigned>{o.ar, o.d1r, o.d2r, o.rr, o.d1l, o.tl, o.rs, o.mul, o.dt, o.dt2,
                                        o.am ? 128u : 0u}));
  }
}

TEST(Vopm, ALineBreakInTheNameDoesNotEndTheVoice) {
  // Each of the two break characters becomes a space. Left as they were, "b" would stand on a line
  // of its own, be taken for a label and make a fifth entry in ops.
  const VopmVoice v = readVopm(opmBytes(distinctCapture(Family::OPM), "a\r\nb"));
  EXPECT_EQ(v.name, "a  b");
  EXPECT_EQ(v.ops.size(), 4u);
}

// --- Names cut to their field -------------------------------------------------

TEST(Names, CutOnACharacterBoundary) {
  struct Case {
    std::string name;
    size_t max;
    std::string kept;
  };
  const std::string e = "\xC3\xA9";           // é, 2 bytes
  const std::string yen = "\xE5\x86\x86";     // 円, 3 bytes
  const std::string clef = "\xF0\x9D\x84\x9E";  // 𝄞, 4 bytes
  // Limits count bytes, not characters: "ab" and é are 4 bytes, so a limit of 3 leaves "ab", and a
  // 4-byte character with a limit of 3 leaves nothing. For bytes that are not UTF-8 the cut stays
  // at the limit instead of backing up to an empty name.
  const Case cases[] = {
      {"abc", 3, "abc"}, {"abcd", 3, "abc"}, {"ab" + e, 3, "ab"}, {"ab" + e, 4, "ab" + e},
      {"a" + yen, 3, "a"}, {"a" + yen, 2, "a"}, {clef + "x", 3, ""}, {clef + "x", 4, clef},
      {"", 0, ""},
      // Not UTF-8: continuation bytes only, or more of them than a character has.
      {std::string(6, '\x80'), 4, std::string(4, '\x80')}, {"a" + std::string(5, '\xBF'), 4, "a\xBF\xBF\xBF"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8Prefix(c.name, c.max), c.kept) << c.name << " " << c.max;
}

TEST(Names, FixedFieldsKeepWholeCharacters) {
  const std::string e = "\xC3\xA9";
  // OPNI: 31 bytes of name and a terminator.
  const std::string longName = std::string(30, 'n') + e;
  // The name has 32 bytes and 31 are usable. The cut would split the é, so both its bytes go and
  // 30 remain.
  const Bytes opni = opniBytes(distinctPatch(Family::OPN), longName);
  EXPECT_EQ(cString(opni, 14, 32), std::string(30, 'n'));
  // GYB: a length byte of at most 255.
  const CapturedPatch patch = distinctCapture(Family::OPN);
  // 254 + 2 = 256 bytes, one more than the length byte can state, so the last character is dropped
  // whole and the length becomes 254.
  const std::string gybName = std::string(254, 'g') + e;
  const NamedPatch entry[] = {{&patch, gybName}};
  const Bytes gyb = gybBytes(entry);
  const size_t nameAt = 0x106 + 32;
  EXPECT_EQ(gyb.at(nameAt), 254);
  EXPECT_EQ(text(gyb, nameAt + 1, 254), std::string(254, 'g'));
  // The total is 553 bytes, so a leftover byte of the cut character would show here even with a
  // correct length byte.
  EXPECT_EQ(gyb.size(), 0x106 + 32 + 1 + 254 + 4u);
}

// --- OPLL: FUI and DMP 11 -------------------------------------------------------

// A user patch with every field its own value, captured at volume 6.
CapturedPatch opllCapture(ChipType chip = ChipType::YM2413) {
  CapturedPatch c = captured(opllPatchFromRegisters({0xE5, 0x3C, 0x9B, 0xDE, 0xD3, 0x7A, 0x4E, 0xB1}), 0, {chip, 0});
  // The volume belongs to the capture and not to the patch. The OPLL writers are therefore given
  // the whole capture, and put the volume where the carrier's level goes.
  c.volume = 6;
  return c;
}

TEST(FuiOpll, UserPatchEveryFieldAsFurnaceReadsIt) {
  const CapturedPatch c = opllCapture();
  const FmPatch& p = c.patch;
  // This guards the fixture: were either half-sine flag 0, a writer that forgets it would still
  // pass the comparison below.
  ASSERT_EQ(p.dc + p.dm, 2);  // the fixture sets both half sines, and a KSL above 1
  const FurnaceIns f = readFui(fuiOpllBytes(c, "song_opll2"));
  EXPECT_EQ(f.type, 13u);  // DIV_INS_OPLL
  EXPECT_EQ(f.name, "song_opll2");
  EXPECT_EQ(f.opCount, 2u);
  EXPECT_EQ(f.ops, 2u);
  EXPECT_EQ(f.opllPreset, 0u);
  EXPECT_EQ(f.fb, p.fb);
  EXPECT_EQ(f.fms, p.dc);  // Furnace's OPLL writes fms as DC (0x03 bit 4) and ams as DM (bit 3)
  EXPECT_EQ(f.ams, p.dm);
  EXPECT_EQ(f.alg + f.fms2 + f.ams2, 0u);
  // Slot 0 is the modulator and slot 1 the carrier; the two use different sources for their level.
  for (size_t s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    const FmOperator& o = p.op[s];
    const FurnaceOp& q = f.op[s];
    EXPECT_EQ(q.am, o.am);
    EXPECT_EQ(q.vib, o.vib);
    EXPECT_EQ(q.ssgEnv, o.egt ? 8u : 0u);  // EGS: bit 3 of the SSG-EG field
    EXPECT_EQ(q.ksr, o.ksr);
    EXPECT_EQ(q.mult, o.mul);
    EXPECT_EQ(q.ksl, o.ksl);
    EXPECT_EQ(q.tl, s == 0 ? o.tl : c.volume);  // the carrier's level is the volume
    EXPECT_EQ(q.ar, o.ar);
    EXPECT_EQ(q.dr, o.d1r);
    EXPECT_EQ(q.sl, o.d1l);
    EXPECT_EQ(q.rr, o.rr);
    EXPECT_EQ(q.dt + q.sus + q.rs + q.egt + q.d2r + q.dvb + q.dam + q.dt2 + q.ws, 0u);
  }
}

TEST(FuiOpll, RomVoicesAndDrumsByTheirPreset) {
  for (ChipType chip : {ChipType::YM2413, ChipType::VRC7}) {
    CapturedPatch rom = opllCapture(chip);
    // The ROM table counts from 0 and voice numbers from 1, so voices[6] is voice 7. Number 0 is
    // left for the user patch.
    rom.patch = opllPatchFromRegisters(opllRom(chip).voices[6], 7);
    const FurnaceIns f = readFui(fuiOpllBytes(rom, ""));
    EXPECT_EQ(f.opllPreset, 7u);
    EXPECT_EQ(f.op[0].mult, rom.patch.op[0].mul);  // the ROM's fields beside the number
    EXPECT_EQ(f.op[1].ar, rom.patch.op[1].ar);
  }
  CapturedPatch drum = opllCapture();
  drum.patch = opllDrumPatch(ChipType::YM2413, Rhythm::TOM);
  const FurnaceIns f = readFui(fuiOpllBytes(drum, ""));
  EXPECT_EQ(f.opllPreset, 16u);  // Furnace's Drums patch
  EXPECT_EQ(f.op[0].mult, 5u);
  EXPECT_EQ(f.op[1].tl, drum.volume);
}

// As DivEngine::loadDMP reads a version 11 FM instrument of system 3 or 6.
struct DmpOpll {
  unsigned version, system, mode, fms, fb, alg, ams, preset;
  struct Op {
    unsigned mult, tl, ar, dr, sl, rr, am, ksr, vib, ksl, ssgEnv;
  } op[4];
};
DmpOpll readDmpOpll(const Bytes& b) {
  DmpOpll d{};
  // The positions match readDmp11, but bytes 8 to 10 of each operator mean KSR, vibrato and KSL
  // here. All four operators are read so that c can reach the end of the file, although the chip
  // has two.
  size_t c = 0;
  d.version = b.at(c++), d.system = b.at(c++), d.mode = b.at(c++);
  d.fms = b.at(c++), d.fb = b.at(c++), d.alg = b.at(c++), d.ams = b.at(c++);
  for (unsigned j = 0; j < 4; ++j) {
    auto& o = d.op[j];
    o.mult = b.at(c++), o.tl = b.at(c++), o.ar = b.at(c++), o.dr = b.at(c++), o.sl = b.at(c++);
    o.rr = b.at(c++), o.am = b.at(c++), o.ksr = b.at(c++) ? 1 : 0;
    o.vib = b.at(c++);
    // The preset sits in the upper nibble of the first operator's vibrato byte, so it has to be
    // taken before the next line reduces that byte to on or off. Voice 12 is found there as 0xC0.
    if (j == 0) d.preset = o.vib >> 4;
    o.vib = o.vib ? 1 : 0;
    o.ksl = b.at(c++) ? 1 : 0;
    o.ssgEnv = b.at(c++);
  }
  EXPECT_EQ(c, b.size());
  return d;
}

TEST(Dmp11Opll, MasterSystemOrNesSystemWithEveryFieldItReads) {
  for (ChipType chip : {ChipType::YM2413, ChipType::VRC7}) {
    SCOPED_TRACE(chipName(chip));
    CapturedPatch c = opllCapture(chip);
    // The fixture's KSL values of 2 and 3 would both come back as 1 and fail, so values that
    // survive the reader are used, one for each state.
    c.patch.op[0].ksl = 1;  // the reader keeps KSL as on or off
    c.patch.op[1].ksl = 0;
    const DmpOpll d = readDmpOpll(dmpOpllBytes(c));
    EXPECT_EQ(d.version, 11u);
    EXPECT_EQ(d.system, chip == ChipType::VRC7 ? 6u : 3u);
    EXPECT_EQ(d.mode, 1u);
    EXPECT_EQ(d.fms, c.patch.dc);
    EXPECT_EQ(d.ams, c.patch.dm);
    EXPECT_EQ(d.fb, c.patch.fb);
    EXPECT_EQ(d.preset, 0u);
    for (size_t s = 0; s < 2; ++s) {
      SCOPED_TRACE(s);
      const FmOperator& o = c.patch.op[s];
      EXPECT_EQ(d.op[s].mult, o.mul);
      EXPECT_EQ(d.op[s].tl, s == 0 ? o.tl : c.volume);
      EXPECT_EQ(d.op[s].ar, o.ar);
      EXPECT_EQ(d.op[s].dr, o.d1r);
      EXPECT_EQ(d.op[s].sl, o.d1l);
      EXPECT_EQ(d.op[s].rr, o.rr);
      EXPECT_EQ(d.op[s].am, o.am);
      EXPECT_EQ(d.op[s].ksr, o.ksr);
      EXPECT_EQ(d.op[s].vib, o.vib);
      EXPECT_EQ(d.op[s].ksl, o.ksl);
      EXPECT_EQ(d.op[s].ssgEnv, o.egt ? 8u : 0u);
    }
  }
  CapturedPatch rom = opllCapture();
  rom.patch = opllPatchFromRegisters(opllRom(ChipType::YM2413).voices[11], 12);
  EXPECT_EQ(readDmpOpll(dmpOpllBytes(rom)).preset, 12u);
}

// --- Registry -------------------------------------------------------------------

TEST(Registry, KeysPlacesAndDefaults) {
  struct Row {
    Format id;
    const char* key;
    const char* ext;
    bool bank, on;
  };
  const Row rows[] = {
      {VGI, "vgi", ".vgi", false, true},   {TFI, "tfi", ".tfi", false, true},
      {TYI, "tyi", ".tyi", false, true},   {EIF, "eif", ".eif", false, true},
      {DMP, "dmp", ".dmp", false, true},   {Y12, "y12", ".y12", false, true},
      {GYB, "gyb", ".gyb", true, false},   {OPM, "opm", ".opm", false, true},
      {FUI, "fui", ".fui", false, false},  {OPNI, "opni", ".opni", false, false},
      {WOPN, "wopn", ".wopn", true, false}, {BTI, "bti", ".bti", false, false},
      {SBI, "sbi", ".sbi", false, true},   {OPLI, "opli", ".opli", false, true},
      {WOPL, "wopl", ".wopl", true, false},
      {BTB, "btb", ".btb", true, false},   {FF, "ff", ".ff", true, false},
  };
  // The file formats first; the text dialects after them (presets/text.hpp).
  size_t files = 0;
  for (const FormatSpec& desc : formats()) files += desc.kind != FormatKind::Text;
  // A new file format without a row in the table fails here, so its key, place and default cannot
  // go unchecked.
  ASSERT_EQ(files, std::size(rows));
  // The first text dialect's value equals the number of file formats, 17, so the file formats fill
  // the values below it without a gap.
  ASSERT_EQ(static_cast<unsigned>(TextPmd), files);
  EXPECT_EQ(static_cast<unsigned>(GYB), 6u);  // the first seven keep their places
  const FormatFlags defaults = defaultFormatFlags();
  for (const Row& r : rows) {
    const FormatSpec& desc = formatSpec(r.id);
    EXPECT_EQ(desc.key, r.key);
    EXPECT_EQ(desc.extension, r.ext);
    EXPECT_EQ(formatExtension(r.id), r.ext);
    EXPECT_EQ(desc.bank(), r.bank) << r.key;
    // Together with the next line: a format has exactly one of the two writers, bytes for single
    // patches or bankBytes for banks.
    EXPECT_EQ(desc.bank(), desc.bytes == nullptr) << r.key;
    EXPECT_EQ(desc.bank(), desc.bankBytes != nullptr) << r.key;
    EXPECT_EQ(defaults[r.id], r.on) << r.key;
    std::string upper = r.key;
    // The cast is needed because toupper is undefined for a negative char.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(desc.label, upper);
    // The lookup is done in upper case although the keys are lower case, and it must return the
    // registry's own entry, so addresses are compared.
    EXPECT_EQ(findFormat(upper), &desc);
  }
  EXPECT_EQ(findFormat("wav"), nullptr);
  // The start of a key is not enough: "vg" must not find "vgi".
  EXPECT_EQ(findFormat("vg"), nullptr);
}

TEST(Registry, WhichFormatsCarryWhichMasters) {
  const FmPatch opn = distinctPatch(Family::OPN);  // uses SSG-EG
  const FmPatch opm = distinctPatch(Family::OPM);  // uses DT2
  // The option is the DMP version, which decides whether DMP takes an OPM patch: version 7 does
  // not, version 11 does.
  const FormatOptions v7{7}, v11{11};
  std::set<std::string> opnTakers, opmTakers7, opmTakers11;
  for (const FormatSpec& desc : formats()) {
    if (desc.kind == FormatKind::Text) continue;  // presets/text.hpp tests the dialects
    if (carries(desc, opn, v7)) opnTakers.insert(std::string(desc.key));
    if (carries(desc, opm, v7)) opmTakers7.insert(std::string(desc.key));
    if (carries(desc, opm, v11)) opmTakers11.insert(std::string(desc.key));
  }
  EXPECT_EQ(opnTakers, (std::set<std::string>{"vgi", "tfi", "tyi", "eif", "dmp", "y12", "gyb", "fui", "opni", "wopn",
                                              "bti", "btb", "ff"}));
  EXPECT_EQ(opmTakers7, (std::set<std::string>{"opm", "fui"}));
  EXPECT_EQ(opmTakers11, (std::set<std::string>{"opm", "fui", "dmp"}));

  // A format that takes a family but lacks room for a field it uses drops it.
  FormatSpec narrow = formatSpec(FUI);
  // narrow is a copy, so taking DT2 away from it leaves the registry as it is for the other tests.
  narrow.stores = kSsgEg;
  EXPECT_EQ(droppedFields(narrow, opm, v7), kDt2);
  EXPECT_FALSE(carries(narrow, opm, v7));
  FmPatch plain = opm;
  for (FmOperator& o : plain.op) o.dt2 = 0;
  // What counts is the fields a patch uses: with DT2 at 0 in all operators nothing is lost, and
  // the same narrowed format carries it.
  EXPECT_TRUE(carries(narrow, plain, v7));
  EXPECT_EQ(fieldNames(kDt2), "DT2");
  // The names come in a fixed order and not in that of the flags as written here: DT2 comes first
  // although kSsgEg is named first.
  EXPECT_EQ(fieldNames(kSsgEg | kDt2), "DT2 and SSG-EG");
  EXPECT_EQ(fieldNames(kSsgEg | kDrum | kKsl), "SSG-EG, OPLL drums and KSL above 1");
  EXPECT_EQ(fieldNames(kFourOp), "four operators");
}

// The OPL formats take user patches and ROM voices as their nearest OPL2
// patch (their two-bit KSL keeps KSL 2 and 3), never a drum.
TEST(Registry, OpllMastersGoToFuiAndToDmp11WhenItsReaderKeepsThem) {
  const FormatOptions v7{7}, v11{11};
  FmPatch user = opllCapture().patch;  // KSL 2 and 3
  FmPatch plain = user;
  plain.op[0].ksl = plain.op[1].ksl = 1;
  const FmPatch drum = opllDrumPatch(ChipType::YM2413, Rhythm::BD);
  const FmPatch rom = opllPatchFromRegisters(opllRom(ChipType::YM2413).voices[6], 7);  // KSL 0
  // The text dialects are not skipped here, so the expected sets also say that none of them
  // carries an OPLL patch.
  auto takers = [](const FmPatch& p, const FormatOptions& o) {
    std::set<std::string> keys;
    for (const FormatSpec& desc : formats())
      if (carries(desc, p, o)) keys.insert(std::string(desc.key));
    return keys;
  };
  using S = std::set<std::string>;
  EXPECT_EQ(takers(plain, v7), (S{"fui", "sbi", "opli", "wopl"}));
  EXPECT_EQ(takers(plain, v11), (S{"fui", "dmp", "sbi", "opli", "wopl"}));
  // DMP falls out at version 11 because its reader keeps KSL as on or off and this patch has 2 and
  // 3. The plain patch differs from it in nothing but KSL 1 and is carried.
  EXPECT_EQ(takers(user, v11), (S{"fui", "sbi", "opli", "wopl"}));
  EXPECT_EQ(takers(rom, v11), (S{"fui", "dmp", "sbi", "opli", "wopl"}));
  EXPECT_EQ(takers(drum, v11), S{"fui"});
  EXPECT_EQ(droppedFields(formatSpec(DMP), user, v11), kKsl);
  EXPECT_EQ(droppedFields(formatSpec(DMP), drum, v11), kDrum);
}

TEST(Dispatch, EachFamilyGoesToItsFormats) {
  TempDir dir;
  FormatFlags all{};
  all.fill(true);
  const std::string opnBase = (dir.path() / "s_1").string();
  // Every flag is on, yet the four bank formats that take OPN patches write nothing here. The nine
  // files are those of the single-patch formats.
  const PresetWriteResult opn = writePresetFiles(distinctCapture(Family::OPN), opnBase, all);
  EXPECT_EQ(opn.written, 9u);
  EXPECT_TRUE(opn.failed.empty());
  EXPECT_TRUE(opn.skipped.empty());
  EXPECT_EQ(readFile(opnBase + ".fui"), fuiBytes(distinctPatch(Family::OPN), "s_1"));  // named like the file

  const std::string opmBase = (dir.path() / "s_opm0").string();
  writePresetFiles(distinctCapture(Family::OPM), opmBase, all, FormatOptions{11});
  EXPECT_EQ(readFile(opmBase + ".dmp"), dmp11Bytes(distinctPatch(Family::OPM)));
  EXPECT_EQ(readFile(opmBase + ".opm"), opmBytes(distinctCapture(Family::OPM), "s_opm0"));

  const std::string opllBase = (dir.path() / "s_opll0").string();
  CapturedPatch opll = opllCapture();
  // A KSL above 1 would make DMP drop the patch, and the .dmp file compared below would be
  // missing.
  opll.patch.op[0].ksl = opll.patch.op[1].ksl = 0;
  writePresetFiles(opll, opllBase, all, FormatOptions{11});
  EXPECT_EQ(readFile(opllBase + ".fui"), fuiOpllBytes(opll, "s_opll0"));
  EXPECT_EQ(readFile(opllBase + ".dmp"), dmpOpllBytes(opll));
  EXPECT_EQ(readFile(opllBase + ".sbi"), formatSpec(SBI).bytes(opll, "s_opll0", {}));  // as its nearest OPL2 patch
  // The feedback sits one bit up in its byte. The equality also asks for bit 0 and the upper bits
  // to be clear.
  EXPECT_EQ(readFile(opllBase + ".sbi")[46], opll.patch.fb << 1);
  // The whole set is compared, so a bank file, a temporary file left behind or a format written
  // for the wrong family fails here.
  EXPECT_EQ(listing(dir.path()),
            (std::set<std::string>{"s_1.vgi", "s_1.tfi", "s_1.tyi", "s_1.eif", "s_1.dmp", "s_1.y12", "s_1.fui",
                                   "s_1.opni", "s_1.bti", "s_opm0.opm", "s_opm0.fui", "s_opm0.dmp", "s_opll0.fui",
                                   "s_opll0.dmp", "s_opll0.sbi", "s_opll0.opli"}));
}

}  // namespace
}  // namespace tonecap::test
