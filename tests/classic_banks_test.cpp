// The classic bank readers against files built here byte by byte from each
// format's layout: fields in their places, drums and notes, entries the
// format marks unused, and files that are cut short or lie.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "presets/reader.hpp"
#include "presets/readers_classic.hpp"
#include "presets/readers_mml.hpp"
#include "presets/readers_songs.hpp"

namespace tonecap {
namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  put16(b, at, static_cast<uint16_t>(v));
  put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
void putText(Bytes& b, size_t at, const char* s) { std::memcpy(&b[at], s, std::strlen(s)); }

// OPL operator registers 0x20 0x40 0x60 0x80 0xE0 whose fields all differ.
constexpr uint8_t kMod[5] = {0xA3, 0x95, 0xC4, 0x57, 0x02};  // am, egt; mul 3; ksl 2 tl 21; ar 12 dr 4; sl 5 rr 7; ws 2
constexpr uint8_t kCar[5] = {0x5B, 0x3F, 0xF1, 0x2E, 0x05};  // vib, ksr; mul 11; ksl 0 tl 63; ar 15 dr 1; sl 2 rr 14; ws 5

void expectOpl(const FmOperator& o, const uint8_t* r) {
  EXPECT_EQ(o.am, r[0] >> 7);
  EXPECT_EQ(o.vib, r[0] >> 6 & 1);
  EXPECT_EQ(o.egt, r[0] >> 5 & 1);
  EXPECT_EQ(o.ksr, r[0] >> 4 & 1);
  EXPECT_EQ(o.mul, r[0] & 15);
  EXPECT_EQ(o.ksl, r[1] >> 6);
  EXPECT_EQ(o.tl, r[1] & 63);
  EXPECT_EQ(o.ar, r[2] >> 4);
  EXPECT_EQ(o.d1r, r[2] & 15);
  EXPECT_EQ(o.d1l, r[3] >> 4);
  EXPECT_EQ(o.rr, r[3] & 15);
  EXPECT_EQ(o.ws, r[4]);
}

// --- AdLib .bnk ------------------------------------------------------------

// One operator as the .bnk spells it, a byte per field:
// ksl mul fb ar sl egt dr rr tl am vib ksr con.
void putBnkOperator(Bytes& b, size_t at, const uint8_t* r, uint8_t fb, uint8_t con) {
  const uint8_t f[13] = {static_cast<uint8_t>(r[1] >> 6), static_cast<uint8_t>(r[0] & 15), fb,
                         static_cast<uint8_t>(r[2] >> 4), static_cast<uint8_t>(r[3] >> 4),
                         static_cast<uint8_t>(r[0] >> 5 & 1), static_cast<uint8_t>(r[2] & 15),
                         static_cast<uint8_t>(r[3] & 15), static_cast<uint8_t>(r[1] & 63),
                         static_cast<uint8_t>(r[0] >> 7), static_cast<uint8_t>(r[0] >> 6 & 1),
                         static_cast<uint8_t>(r[0] >> 4 & 1), con};
  std::memcpy(&b[at], f, 13);
}

// Three name records: "piano" (melodic, FM), an unused one, "snare"
// (percussive, rhythm voice 7); the data in reverse order of the names.
Bytes adlibBank(uint8_t major) {
  Bytes b(28 + 3 * 12 + 3 * 30, 0);
  b[0] = major;
  putText(b, 2, "ADLIB-");
  put16(b, 8, 2);
  put16(b, 10, 3);
  put32(b, 12, 28);
  put32(b, 16, 28 + 36);
  const char* names[3] = {"piano", "unused", "snare"};
  for (uint16_t i = 0; i < 3; ++i) {
    put16(b, 28 + 12 * i, static_cast<uint16_t>(2 - i));
    b[28 + 12 * i + 2] = i == 1 ? 0 : 1;
    putText(b, 28 + 12 * i + 3, names[i]);
  }
  for (unsigned d = 0; d < 3; ++d) {
    const size_t at = 28 + 36 + 30 * d;
    b[at] = d == 0 ? 1 : 0;  // data 0 belongs to "snare"
    b[at + 1] = d == 0 ? 7 : 0;
    putBnkOperator(b, at + 2, kMod, 5, 1);
    putBnkOperator(b, at + 15, kCar, 0, 1);
    b[at + 28] = kMod[4];
    b[at + 29] = kCar[4];
  }
  return b;
}

TEST(AdlibBnk, ReadsUsedRecordsWithTheirOperatorsAndDrums) {
  const Bytes b = adlibBank(1);
  ASSERT_TRUE(sniffAdlibBnk(b));
  const ReadResult r = readAdlibBnk(b);
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.entries.size(), 2u);  // the unused record is not an instrument
  const ReadEntry& piano = r.entries[0];
  EXPECT_EQ(piano.name, "piano");
  EXPECT_EQ(piano.entry, 0u);
  EXPECT_FALSE(piano.drum);
  EXPECT_EQ(piano.patch.family, Family::OPL);
  EXPECT_EQ(piano.patch.ops, 2);
  EXPECT_EQ(piano.patch.fb, 5);
  EXPECT_EQ(piano.patch.alg, 0);  // con 1: FM
  expectOpl(piano.patch.op[0], kMod);
  expectOpl(piano.patch.op[1], kCar);
  const ReadEntry& snare = r.entries[1];
  EXPECT_EQ(snare.name, "snare");
  EXPECT_EQ(snare.entry, 2u);
  EXPECT_TRUE(snare.drum);
  EXPECT_EQ(snare.patch.rhythm, Rhythm::SD);
  EXPECT_EQ(snare.patch.ops, 1);
  expectOpl(snare.patch.op[0], kMod);  // the AdLib driver plays the first record on the drum's slot
}

TEST(AdlibBnk, HmiBanksKeepEveryRecordTakeTheFlagAsTheNoteAndInvertCon) {
  Bytes b = adlibBank(0);
  b[28 + 12 + 2] = 0;   // "unused": HMI has no used flag
  b[28 + 2] = 60;       // "piano": drum note 60
  const ReadResult r = readAdlibBnk(b);
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.entries.size(), 3u);
  EXPECT_EQ(r.entries[0].fixedNote, 60);
  EXPECT_TRUE(r.entries[0].drum);
  EXPECT_EQ(r.entries[0].patch.alg, 1);  // con 1 in HMI's banks: additive
}

TEST(AdlibBnk, RefusesLiesAndSkipsRecordsPointingOutside) {
  Bytes b = adlibBank(1);
  put16(b, 10, 40000);  // more name records than the file holds
  EXPECT_NE(readAdlibBnk(b).error.find("name records run past the end"), std::string::npos);
  b = adlibBank(1);
  put16(b, 28, 9);  // "piano" points at data record 9
  const ReadResult r = readAdlibBnk(b);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.entries.size(), 1u);
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("entry 0 points at data past the end"), std::string::npos);
  EXPECT_FALSE(readAdlibBnk(Bytes(20, 0)).ok());
}

// --- GEMS patch.bnk ----------------------------------------------------------

TEST(GemsBnk, ReadsFmPatchesAndSilencesOperatorsTheMaskKeysOff) {
  Bytes b(100 + 2 * 84, 0);
  putText(b, 0, "<Untitled>");
  putText(b, 102, "Flute");
  b[132] = 0x17;  // fb 2 alg 7
  b[133] = 0xF2;  // L R, ams 3, fms 2
  for (unsigned s = 0; s < 4; ++s) {
    const uint8_t op[6] = {static_cast<uint8_t>(0x30 | s), static_cast<uint8_t>(10 + s), 0xC8, 0x85, 0x03, 0x2F};
    std::memcpy(&b[134 + 6 * s], op, 6);
  }
  b[166] = 0x0D;                       // chip operator 2 (slot 2) keyed off
  b[180] = 1;                          // patch 1: a digital patch
  const ReadResult r = readGemsBnk(b);
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.entries.size(), 1u);
  const FmPatch& p = r.entries[0].patch;
  EXPECT_EQ(r.entries[0].name, "Flute");
  EXPECT_EQ(p.family, Family::OPN);
  EXPECT_EQ(p.fb, 2);
  EXPECT_EQ(p.alg, 7);
  EXPECT_EQ(p.ams, 3);
  EXPECT_EQ(p.fms, 2);
  EXPECT_EQ(p.op[1].tl, 11);
  EXPECT_EQ(p.op[1].dt, 3);
  EXPECT_EQ(p.op[1].mul, 1);
  EXPECT_EQ(p.op[1].rs, 3);
  EXPECT_EQ(p.op[1].ar, 8);
  EXPECT_EQ(p.op[1].am, 1);
  EXPECT_EQ(p.op[1].d1r, 5);
  EXPECT_EQ(p.op[1].d2r, 3);
  EXPECT_EQ(p.op[1].d1l, 2);
  EXPECT_EQ(p.op[1].rr, 15);
  EXPECT_EQ(p.op[2].tl, 127);
  EXPECT_EQ(r.notes.size(), 1u);
  b.pop_back();
  EXPECT_FALSE(readGemsBnk(b).ok());
}

// --- IBK ---------------------------------------------------------------------

TEST(Ibk, ReadsRecordsNamesTransposeAndRhythmVoices) {
  Bytes b(3204, 0);
  putText(b, 0, "IBK\x1A");
  for (unsigned k = 0; k < 5; ++k) {
    b[4 + 2 * k] = kMod[k];
    b[5 + 2 * k] = kCar[k];
    b[20 + 2 * k] = kMod[k];
    b[21 + 2 * k] = kCar[k];
  }
  b[4 + 10] = 0x0B;              // fb 5, cnt 1
  b[4 + 12] = 0xF4;              // transpose -12
  b[20 + 11] = 10;               // record 1: the hi-hat
  b[20 + 13] = 42;
  putText(b, 2052, "organ");
  putText(b, 2052 + 9, "hihat");
  ASSERT_TRUE(sniffIbk(b));
  const ReadResult r = readIbk(b);
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].name, "organ");
  EXPECT_EQ(r.entries[0].noteOffset, -12);
  EXPECT_EQ(r.entries[0].patch.fb, 5);
  EXPECT_EQ(r.entries[0].patch.alg, 1);
  expectOpl(r.entries[0].patch.op[1], kCar);
  EXPECT_EQ(r.entries[1].patch.rhythm, Rhythm::HH);
  EXPECT_EQ(r.entries[1].patch.ops, 1);
  EXPECT_EQ(r.entries[1].fixedNote, 42);
  ASSERT_EQ(r.notes.size(), 1u);  // 126 empty records
  b.resize(3000);
  EXPECT_FALSE(readIbk(b).ok());
}

// --- DMX .op2 ----------------------------------------------------------------

void putDmxVoice(Bytes& b, size_t at, int16_t offset) {
  const uint8_t v[14] = {kMod[0], kMod[2], kMod[3], kMod[4], static_cast<uint8_t>(kMod[1] & 0xC0),
                         static_cast<uint8_t>(kMod[1] & 63), 0x0C, kCar[0], kCar[2], kCar[3], kCar[4],
                         static_cast<uint8_t>(kCar[1] & 0xC0), static_cast<uint8_t>(kCar[1] & 63), 0};
  std::memcpy(&b[at], v, 14);
  put16(b, at + 14, static_cast<uint16_t>(offset));
}

TEST(Op2, ReadsMelodicDoubleVoicesAndFixedPercussion) {
  Bytes b(11908, 0);
  putText(b, 0, "#OPL_II#");
  // Program 0: a double voice, the second detuned, offsets -12 and +7.
  put16(b, 8, 4);
  b[10] = 130;
  putDmxVoice(b, 12, -12);
  putDmxVoice(b, 28, 7);
  putText(b, 6308, "Grand Piano");
  // Percussion 128 (note 35): fixed at note 60.
  put16(b, 8 + 128 * 36, 1);
  b[8 + 128 * 36 + 3] = 60;
  putDmxVoice(b, 8 + 128 * 36 + 4, 0);
  ASSERT_TRUE(sniffOp2(b));
  const ReadResult r = readOp2(b);
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.entries.size(), 176u);
  EXPECT_EQ(r.entries[0].name, "Grand Piano");
  EXPECT_EQ(r.entries[1].name, "Grand Piano (voice 2)");
  EXPECT_EQ(r.entries[1].entry, 0u);
  EXPECT_EQ(r.entries[0].noteOffset, -12);
  EXPECT_EQ(r.entries[1].noteOffset, 7);
  EXPECT_EQ(r.entries[0].patch.fb, 6);
  expectOpl(r.entries[0].patch.op[0], kMod);
  expectOpl(r.entries[1].patch.op[1], kCar);
  const ReadEntry& drum = r.entries[129];
  EXPECT_EQ(drum.entry, 128u);
  EXPECT_TRUE(drum.drum);
  EXPECT_EQ(drum.fixedNote, 60);
  EXPECT_EQ(r.entries[130].fixedNote, 36);  // percussion 129, not fixed: its own key
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("fine tune 2"), std::string::npos);
  b.resize(11000);
  EXPECT_FALSE(readOp2(b).ok());
}

// --- Apogee .tmb -------------------------------------------------------------

TEST(Tmb, ReadsMelodicOffsetsAndPercussionNotes) {
  Bytes b(3328, 0);
  for (unsigned i : {3u, 130u}) {
    uint8_t* d = &b[13 * i];
    for (unsigned k = 0; k < 5; ++k) {
      d[2 * k] = kMod[k];
      d[2 * k + 1] = kCar[k];
    }
    d[10] = 0x07;  // fb 3, cnt 1
    d[11] = i == 3 ? 0xFE : 47;
  }
  const ReadResult r = readTmb(b);
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].entry, 3u);
  EXPECT_EQ(r.entries[0].noteOffset, -2);
  EXPECT_EQ(r.entries[0].patch.alg, 1);
  expectOpl(r.entries[0].patch.op[0], kMod);
  EXPECT_TRUE(r.entries[1].drum);
  EXPECT_EQ(r.entries[1].fixedNote, 47);
  b.pop_back();
  EXPECT_FALSE(readTmb(b).ok());
}

// --- Miles .ad / .opl --------------------------------------------------------

Bytes milesBank() {
  Bytes b(3 * 6 - 4 + 14 + 25, 0);
  b[0] = 5;  // program 5, bank 0
  put32(b, 2, 14);
  b[6] = 36;  // drum 36
  b[7] = 127;
  put32(b, 8, 28);
  b[12] = 0xFF;
  b[13] = 0xFF;
  // Two operators: transpose -1.
  put16(b, 14, 14);
  b[16] = 0xFF;
  for (unsigned k = 0; k < 5; ++k) {
    b[17 + k] = kMod[k];
    b[23 + k] = kCar[k];
  }
  b[22] = 0x09;  // fb 4, cnt 1
  // Four operators: the first pair's cnt 1, the second's (bit 7) 0, fb 2.
  put16(b, 28, 25);
  b[30] = 40;
  for (unsigned k = 0; k < 5; ++k) {
    b[31 + k] = kMod[k];
    b[37 + k] = kCar[k];
    b[42 + k] = kCar[k];
    b[48 + k] = kMod[k];
  }
  b[36] = 0x05;
  return b;
}

TEST(MilesGtl, ReadsTwoAndFourOperatorTimbres) {
  const ReadResult r = readMilesGtl(milesBank());
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.entries.size(), 2u);
  const ReadEntry& melodic = r.entries[0];
  EXPECT_EQ(melodic.noteOffset, -1);
  EXPECT_EQ(melodic.patch.ops, 2);
  EXPECT_EQ(melodic.patch.fb, 4);
  EXPECT_EQ(melodic.patch.alg, 1);
  expectOpl(melodic.patch.op[1], kCar);
  const ReadEntry& drum = r.entries[1];
  EXPECT_TRUE(drum.drum);
  EXPECT_EQ(drum.fixedNote, 40);
  EXPECT_EQ(drum.patch.ops, 4);
  EXPECT_EQ(drum.patch.fb, 2);
  EXPECT_EQ(drum.patch.alg, 2);  // cnt 1 then cnt 0
  expectOpl(drum.patch.op[2], kCar);
  expectOpl(drum.patch.op[3], kMod);
}

TEST(MilesGtl, NamesDamagedTimbresAndRefusesAnEndlessTable) {
  Bytes b = milesBank();
  b.resize(b.size() - 1);  // the four-operator timbre is cut
  ReadResult r = readMilesGtl(b);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.entries.size(), 1u);
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("timbre 1 runs past the end"), std::string::npos);
  b = milesBank();
  put16(b, 14, 17);
  r = readMilesGtl(b);
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("length 17"), std::string::npos);
  EXPECT_FALSE(readMilesGtl(Bytes(12, 0)).ok());
}

// --- MUCOM88 voice.dat -------------------------------------------------------

TEST(MucomVoices, ReadsRegisterRowsInSlotOrderAndNames) {
  Bytes b(8192, 0);
  uint8_t* d = &b[32 * 7];
  for (unsigned s = 0; s < 4; ++s) {
    d[1 + s] = static_cast<uint8_t>(0x10 * s + 1 + s);  // dt s, mul s + 1
    d[5 + s] = static_cast<uint8_t>(20 + s);           // tl
    d[9 + s] = 0x5F;                                   // rs 1 ar 31
    d[13 + s] = 0x83;                                  // am, d1r 3
    d[17 + s] = 4;
    d[21 + s] = 0x26;
  }
  d[25] = 0x3C;  // fb 7 alg 4
  putText(b, 32 * 7 + 26, "Bass  ");
  const ReadResult r = readMucomVoices(b);
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.entries.size(), 1u);
  const ReadEntry& e = r.entries[0];
  EXPECT_EQ(e.entry, 7u);
  EXPECT_EQ(e.name, "Bass");
  EXPECT_EQ(e.patch.alg, 4);
  EXPECT_EQ(e.patch.fb, 7);
  for (unsigned s = 0; s < 4; ++s) {
    EXPECT_EQ(e.patch.op[s].dt, s);
    EXPECT_EQ(e.patch.op[s].mul, s + 1);
    EXPECT_EQ(e.patch.op[s].tl, 20 + s);
  }
  EXPECT_EQ(e.patch.op[3].rs, 1);
  EXPECT_EQ(e.patch.op[3].am, 1);
  EXPECT_EQ(e.patch.op[3].d1l, 2);
  EXPECT_EQ(e.patch.op[3].rr, 6);
  b.resize(4096);
  EXPECT_FALSE(readMucomVoices(b).ok());
}

// --- every reader, every cut ---------------------------------------------------

// Each reader meets every prefix of a valid file and a file of noise: it
// never crashes or reads outside (the sanitizers watch), and a refusal
// carries its reason.
TEST(ClassicReaders, SurviveEveryCutAndNoise) {
  Bytes op2(11908, 0);
  putText(op2, 0, "#OPL_II#");
  Bytes ibk(3204, 0);
  putText(ibk, 0, "IBK\x1A");
  const struct {
    ReadBytes read;
    Bytes file;
  } cases[] = {{readAdlibBnk, adlibBank(1)}, {readAdlibBnk, adlibBank(0)}, {readMilesGtl, milesBank()},
               {readOp2, op2},              {readIbk, ibk},              {readTmb, Bytes(3328, 0x7F)},
               {readGemsBnk, Bytes(184, 0)}, {readMucomVoices, Bytes(8192, 0x11)}};
  uint32_t seed = 12345;
  for (const auto& c : cases) {
    for (size_t n = 0; n <= c.file.size(); n += (n < 64 ? 1 : 37)) {
      const ReadResult r = c.read(std::span(c.file.data(), n));
      if (!r.ok()) {
        EXPECT_TRUE(r.entries.empty());
      }
    }
    Bytes noise = c.file;
    for (uint8_t& x : noise) x = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    const ReadResult r = c.read(noise);
    if (!r.ok()) {
      EXPECT_FALSE(r.error.empty());
    }
  }
}

}  // namespace
}  // namespace tonecap
