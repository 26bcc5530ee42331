// The MML voice readers read back what the dialect writers write: every
// field the dialect holds, the voice numbers and the names; in UTF-8 with a
// BOM and CR LF as in LF; a definition that does not parse is named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presets/format.hpp"
#include "presets/readers_mml.hpp"
#include "presets/text.hpp"

namespace tonecap {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Fields differ between operators so that an operator out of place shows.
CapturedPatch master(Family family, uint8_t salt) {
  CapturedPatch c;
  FmPatch& p = c.patch;
  p.family = family;
  constexpr uint8_t dt[4] = {1, 6, 2, 7}, mul[4] = {3, 7, 11, 14}, tl[4] = {17, 38, 59, 100}, rs[4] = {1, 3, 0, 2},
                    ar[4] = {21, 25, 29, 19}, am[4] = {1, 0, 0, 1}, d1r[4] = {9, 13, 4, 27}, d2r[4] = {2, 8, 15, 23},
                    d1l[4] = {5, 10, 12, 1}, rr[4] = {6, 9, 13, 4}, ssg[4] = {0x9, 0xB, 0xE, 0xC}, dt2[4] = {1, 2, 3, 0};
  for (size_t s = 0; s < 4; ++s) {
    p.op[s] = {.dt = dt[s], .mul = mul[s], .tl = static_cast<uint8_t>(tl[s] + salt), .rs = rs[s], .ar = ar[s],
               .am = am[s], .d1r = d1r[s], .d2r = d2r[s], .d1l = d1l[s], .rr = rr[s], .ssg_eg = ssg[s], .dt2 = dt2[s]};
  }
  p.alg = static_cast<uint8_t>(5 + salt % 3);
  p.fb = 3;
  p.fms = 6;
  p.ams = 2;
  return c;
}

struct Dialect {
  const char* key;
  ReadBytes read;
  Family family;
  bool am, ssg;      // fields the dialect holds besides the common ones
  bool namedByIndex;  // NRTDRV: voices named, numbered by their place
};

// The patch as the dialect holds it: the fields it has no place for are 0.
FmPatch held(FmPatch p, const Dialect& d) {
  p.fms = p.ams = 0;
  for (FmOperator& o : p.op) {
    if (!d.am) o.am = 0;
    if (!d.ssg || p.family != Family::OPN) o.ssg_eg = 0;
    if (p.family != Family::OPM) o.dt2 = 0;
  }
  return p;
}

const Dialect kDialects[] = {
    {"pmd", readPmdMml, Family::OPN, true, false, false},
    {"mucom88", readMucomMml, Family::OPN, false, false, false},
    {"fmp7", readFmp7Mml, Family::OPN, true, false, false},
    {"fmp7", readFmp7Mml, Family::OPM, true, false, false},
    {"mml2vgm", readMml2vgmGwi, Family::OPN, true, true, false},
    {"mml2vgm", readMml2vgmGwi, Family::OPM, true, false, false},
    {"mxdrv", readMxdrvMml, Family::OPM, true, false, false},
    {"nrtdrv", readNrtdrvMml, Family::OPM, true, false, true},
};

std::string written(const Dialect& d, std::vector<CapturedPatch>& patches, std::vector<std::string>& names,
                    unsigned& firstNumber) {
  const std::vector<TextDialect> all = builtinDialects();
  const TextDialect* td = findDialect(all, d.key);
  EXPECT_NE(td, nullptr);
  std::vector<TextEntry> entries;
  for (uint8_t salt = 0; salt < 3; ++salt) {
    // A dialect leaves out a master with fields it has no place for.
    CapturedPatch c = master(d.family, salt);
    for (FmOperator& o : c.patch.op) {
      if (!d.ssg || d.family != Family::OPN) o.ssg_eg = 0;
      if (d.family != Family::OPM) o.dt2 = 0;
    }
    patches.push_back(c);
  }
  for (size_t i = 0; i < patches.size(); ++i) {
    entries.push_back({&patches[i], "Song tune", static_cast<int32_t>(12 + i), "label"});
    const TextVoice v{static_cast<unsigned>(td->firstVoice + i), "Song tune", traits(d.family).tag,
                      static_cast<int32_t>(12 + i)};
    names.push_back(std::string(d.key) == "mml2vgm" ? fullName(v) : plainName(v, std::string(d.key) == "mucom88" ? 6 : SIZE_MAX));
  }
  firstNumber = td->firstVoice;
  const DialectText text = dialectText(*td, entries);
  EXPECT_EQ(text.voices, 3u) << d.key;
  return text.text;
}

TEST(MmlReaders, ReadBackWhatEveryDialectWrites) {
  for (const Dialect& d : kDialects) {
    SCOPED_TRACE(std::string(d.key) + " " + std::string(familyName(d.family)));
    std::vector<CapturedPatch> patches;
    std::vector<std::string> names;
    unsigned first = 0;
    const std::string text = written(d, patches, names, first);
    // As written (LF, no BOM), and with a BOM and CR LF breaks.
    std::string crlf = "\xEF\xBB\xBF";
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& source : {text, crlf}) {
      for (ReadBytes read : {d.read, readMmlSource}) {
        const ReadResult r = read(bytesOf(source));
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_TRUE(r.notes.empty()) << r.notes.front();
        ASSERT_EQ(r.entries.size(), patches.size()) << source;
        for (size_t i = 0; i < patches.size(); ++i) {
          EXPECT_EQ(r.entries[i].patch, held(patches[i].patch, d)) << "voice " << i;
          EXPECT_EQ(r.entries[i].name, names[i]);
          EXPECT_EQ(r.entries[i].entry, d.namedByIndex ? i : first + i);
        }
      }
    }
  }
}

TEST(MmlReaders, SkipCommentsAndPartsAndReadShiftJisNames) {
  // PMD: a commented-out voice, a part line, a voice in one line named in
  // Shift-JIS ("ピアノ"), and one whose numbers run over lines.
  const std::string pmd =
      "#Title test\r\n"
      ";@009 4 7 31 0 0 0 0 0 0 0 0 0\r\n"
      "A l8 @1 cdef\r\n"
      "@001 004 005 = \x83\x73\x83\x41\x83\x6D\r\n"
      " 31 1 1 1 5 26 0 1 2 0  31 1 1 1 5 26 0 1 2 0 ; first two\r\n"
      " 31 1 1 1 5 26 0 1 2 0\r\n"
      " 31 1 1 1 5 26 0 1 -3 1\r\n"
      "B @1 c\r\n";
  const ReadResult r = readPmdMml(bytesOf(pmd));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].name, "ピアノ");
  EXPECT_EQ(r.entries[0].patch.op[3].dt, 7);  // -3 is the code 7
  EXPECT_EQ(r.entries[0].patch.op[3].am, 1);
  EXPECT_TRUE(r.notes.empty());
}

TEST(MmlReaders, NameTheLineOfEveryDefinitionThatDoesNotParse) {
  const struct {
    ReadBytes read;
    std::string text;
    std::string note;
  } cases[] = {
      {readPmdMml, "\n@002 4 5\n 31 1 1 1 5 26 0 1 2 0\nA c\n", "line 2: @2: has 13 numbers"},
      {readPmdMml,
       "@003 9 5\n 31 1 1 1 5 26 0 1 2 0\n 31 1 1 1 5 26 0 1 2 0\n 31 1 1 1 5 26 0 1 2 0\n 31 1 1 1 5 26 0 1 2 0\n",
       "line 1: @3: alg 9 is outside 0-7"},
      {readPmdMml,
       "@004 4 5\n 31 1 1 1 5 200 0 1 2 0\n 31 1 1 1 5 26 0 1 2 0\n 31 1 1 1 5 26 0 1 2 0\n 31 1 1 1 5 26 0 1 2 0\n",
       "line 1: @4: operator 1: tl 200 is outside 0-127"},
      {readMucomMml, "  @5:{\n  7, 4\n  31, 1, 1\n", "line 1: @5: no closing '}'"},
      {readMxdrvMml, "/* x */\n\n@6 = {\n 1, 2, 3\n}\n", "line 3: @6: has 3 numbers"},
      {readNrtdrvMml, "@\"lead\" {\n 0, 4, 5, 15\n}\n", "line 1: @\"lead\": has 4 numbers"},
      {readMml2vgmGwi, "'@ N 7 \"x\"\n'@ 1 2 3\n'@ M 8\n", "line 1: @7: has 3 numbers"},
      {readFmp7Mml, "lead\n'@ FA 9\n'@ 1,2\n", "line 2: @9: has 2 numbers"},
      {readMml2vgmGwi, "'@ N 300\n" + [] {
         std::string rows;
         for (int k = 0; k < 4; ++k) rows += "'@ 31 1 1 1 5 26 0 1 2 0 0\n";
         return rows + "'@ 4 5\n";
       }(),
       "line 1: @300: voice number outside 0-255"},
  };
  for (const auto& c : cases) {
    const ReadResult r = c.read(bytesOf(c.text));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.entries.empty()) << c.text;
    ASSERT_FALSE(r.notes.empty()) << c.text;
    EXPECT_NE(r.notes[0].find(c.note), std::string::npos) << r.notes[0];
  }
}

}  // namespace
}  // namespace tonecap
