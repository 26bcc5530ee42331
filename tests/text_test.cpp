// The text dialects read back by parsers written from each dialect's
// documentation (presets/text_*.cpp quote it): operator order, field order,
// value ranges, names. Each parser rebuilds the patch from the text alone.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "presets/format.hpp"
#include "presets/presets.hpp"
#include "presets/text.hpp"
#include "presets/text_template.hpp"

namespace tonecap {
namespace {

// Every field differs from its neighbours and between operators, so a
// field or operator out of place shows. dt avoids 4 ("-0"), which TFI's
// signed detune cannot tell from 0.
CapturedPatch master(Family family, bool ssgEg) {
  CapturedPatch c;
  FmPatch& p = c.patch;
  p.family = family;
  constexpr uint8_t dt[4] = {1, 6, 2, 7}, mul[4] = {3, 7, 11, 14}, tl[4] = {17, 38, 59, 100},
                    rs[4] = {1, 3, 0, 2}, ar[4] = {21, 25, 29, 19}, am[4] = {1, 0, 0, 1},
                    d1r[4] = {9, 13, 4, 27}, d2r[4] = {2, 8, 15, 23}, d1l[4] = {5, 10, 12, 1},
                    rr[4] = {6, 9, 13, 4}, ssg[4] = {0x9, 0xB, 0xE, 0xC}, dt2[4] = {1, 2, 3, 0};
  for (size_t s = 0; s < 4; ++s) {
    FmOperator& o = p.op[s];
    o = {.dt = dt[s], .mul = mul[s], .tl = tl[s], .rs = rs[s], .ar = ar[s], .am = am[s], .d1r = d1r[s],
         .d2r = d2r[s], .d1l = d1l[s], .rr = rr[s]};
    if (family == Family::OPN && ssgEg) o.ssg_eg = ssg[s];
    if (family == Family::OPM) o.dt2 = dt2[s];
  }
  p.alg = 5;
  p.fb = 3;
  p.fms = 6;
  p.ams = 2;
  if (family == Family::OPM) c.lfo = {.lfrq = 200, .amd = 77, .pmd = 99, .wf = 2, .ne = 1, .nfrq = 17};
  return c;
}

// What a parser gave back: the patch, the voice number (-1: none), the name.
struct Parsed {
  FmPatch patch;
  long number = -1;
  std::string name;
  std::optional<OpmLfo> lfo;
};

// The numbers of `s`, in order: decimal, optionally negative.
std::vector<long> numbers(const std::string& s) {
  std::vector<long> out;
  static const std::regex number("-?[0-9]+");
  for (std::sregex_iterator it(s.begin(), s.end(), number), end; it != end; ++it) out.push_back(std::stol(it->str()));
  return out;
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < s.size()) {
    const size_t end = s.find('\n', at);
    out.push_back(s.substr(at, end - at));
    at = end == std::string::npos ? s.size() : end + 1;
  }
  return out;
}

// Takes the next value of `v`, which must lie in [0, max].
struct Values {
  std::vector<long> v;
  size_t at = 0;
  uint8_t take(long max) {
    EXPECT_LT(at, v.size()) << "too few numbers";
    if (at >= v.size()) return 0;
    const long x = v[at++];
    EXPECT_GE(x, 0);
    EXPECT_LE(x, max);
    return static_cast<uint8_t>(x);
  }
  void done() const { EXPECT_EQ(at, v.size()) << "numbers left over"; }
};

// The operator fields most dialects list: AR DR SR RR SL TL KS ML DT.
void readCommon(Values& v, FmOperator& o) {
  o.ar = v.take(31);
  o.d1r = v.take(31);
  o.d2r = v.take(31);
  o.rr = v.take(15);
  o.d1l = v.take(15);
  o.tl = v.take(127);
  o.rs = v.take(3);
  o.mul = v.take(15);
  o.dt = v.take(7);
}

constexpr unsigned kOp[4] = {0, 2, 1, 3};  // the chip's operators 1-4 as slots

// PMD: "@nnn alg fb = name" then four lines of ar dr sr rr sl tl ks ml dt
// ams, operators 1-4; ';' comments.
Parsed parsePmd(const std::string& text) {
  Parsed r;
  std::string body;
  for (std::string line : lines(text)) {
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '@') {
      const size_t eq = line.find('=');
      r.name = line.substr(eq + 2);
      line = line.substr(0, eq);
    }
    body += line + "\n";
  }
  Values v{numbers(body)};
  r.number = v.take(255);
  r.patch.alg = v.take(7);
  r.patch.fb = v.take(7);
  for (unsigned slot : kOp) {
    readCommon(v, r.patch.op[slot]);
    r.patch.op[slot].am = v.take(1);
  }
  v.done();
  return r;
}

// MUCOM88: "@n:{" fb, al, four lines of nine, ,"name"}.
Parsed parseMucom(const std::string& text) {
  Parsed r;
  const size_t q = text.find('"'), q2 = text.find('"', q + 1);
  r.name = text.substr(q + 1, q2 - q - 1);
  EXPECT_EQ(text.substr(q2 + 1, 2), "}\n");
  EXPECT_NE(text.find(":{"), std::string::npos);
  Values v{numbers(text.substr(0, q))};
  r.number = v.take(255);
  r.patch.fb = v.take(7);
  r.patch.alg = v.take(7);
  for (unsigned slot : kOp) readCommon(v, r.patch.op[slot]);
  v.done();
  return r;
}

// FMP7: a name line, then '@ lines: FA n (ten a operator) or FC n (eleven:
// dt2 before am), al fb.
Parsed parseFmp7(const std::string& text) {
  Parsed r;
  std::string body;
  bool opm = false;
  for (const std::string& line : lines(text)) {
    if (line.rfind("'@", 0) != 0) {
      if (r.name.empty()) r.name = line;
      continue;
    }
    if (line.find("FC") != std::string::npos) opm = true;
    body += line + "\n";
  }
  r.patch.family = opm ? Family::OPM : Family::OPN;
  Values v{numbers(body)};
  r.number = v.take(255);
  for (unsigned slot : kOp) {
    readCommon(v, r.patch.op[slot]);
    if (opm) r.patch.op[slot].dt2 = v.take(3);
    r.patch.op[slot].am = v.take(1);
  }
  r.patch.alg = v.take(7);
  r.patch.fb = v.take(7);
  v.done();
  return r;
}

// mml2vgm: '@ lines; "N n" (AR..DT AM SSGEG) or "M n" (AR..DT1 DT2 AME);
// a quoted name; al fb last.
Parsed parseMml2vgm(const std::string& text) {
  Parsed r;
  std::string body;
  bool opm = false;
  for (std::string line : lines(text)) {
    if (line.rfind("'@", 0) != 0) continue;
    if (const size_t q = line.find('"'); q != std::string::npos) {
      const size_t q2 = line.find('"', q + 1);
      r.name = line.substr(q + 1, q2 - q - 1);
      line = line.substr(0, q);
    }
    if (line.find(" M ") != std::string::npos) opm = true;
    body += line + "\n";
  }
  r.patch.family = opm ? Family::OPM : Family::OPN;
  Values v{numbers(body)};
  r.number = v.take(255);
  for (unsigned slot : kOp) {
    FmOperator& o = r.patch.op[slot];
    readCommon(v, o);
    if (opm) {
      o.dt2 = v.take(3);
      o.am = v.take(1);
    } else {
      o.am = v.take(1);
      o.ssg_eg = v.take(15);
    }
  }
  r.patch.alg = v.take(7);
  r.patch.fb = v.take(7);
  v.done();
  return r;
}

// MXDRV: "/* name */", "@n={", M1 C1 M2 C2 of eleven, con fl mask, "}".
Parsed parseMxdrv(const std::string& text) {
  Parsed r;
  const size_t open = text.find("/* "), close = text.find(" */");
  r.name = text.substr(open + 3, close - open - 3);
  const std::string body = text.substr(close + 3);
  EXPECT_NE(body.find("={"), std::string::npos);
  EXPECT_EQ(body.substr(body.size() - 2), "}\n");
  r.patch.family = Family::OPM;
  Values v{numbers(body)};
  r.number = v.take(255);
  for (unsigned slot : kOp) {
    readCommon(v, r.patch.op[slot]);
    r.patch.op[slot].dt2 = v.take(3);
    r.patch.op[slot].am = v.take(1);
  }
  r.patch.alg = v.take(7);
  r.patch.fb = v.take(7);
  EXPECT_EQ(v.take(15), 15);
  v.done();
  return r;
}

// NRTDRV: @"name" {, a line break, pan alg fb op, OP1-OP4 of eleven, }.
Parsed parseNrtdrv(const std::string& text) {
  Parsed r;
  EXPECT_EQ(text.substr(0, 2), "@\"");
  const size_t q2 = text.find('"', 2);
  r.name = text.substr(2, q2 - 2);
  EXPECT_EQ(text.substr(q2, 4), "\" {\n");
  r.patch.family = Family::OPM;
  Values v{numbers(text.substr(q2))};
  EXPECT_EQ(v.take(127), 0);  // pan: keep the part's
  r.patch.alg = v.take(7);
  r.patch.fb = v.take(7);
  EXPECT_EQ(v.take(15), 15);
  for (unsigned slot : kOp) {
    readCommon(v, r.patch.op[slot]);
    r.patch.op[slot].dt2 = v.take(3);
    r.patch.op[slot].am = v.take(1);
  }
  v.done();
  return r;
}

// VOPM: "@:n name", LFO: LFRQ AMD PMD WF NFRQ, CH: PAN FL CON AMS PMS SLOT
// NE, then M1: C1: M2: C2: AR D1R D2R RR D1L TL KS MUL DT1 DT2 AMS-EN(0/128).
Parsed parseVopm(const std::string& text) {
  Parsed r;
  r.patch.family = Family::OPM;
  OpmLfo lfo;
  const std::map<std::string, unsigned> opSlot = {{"M1", 0}, {"C1", 2}, {"M2", 1}, {"C2", 3}};
  for (const std::string& line : lines(text)) {
    if (line.rfind("@:", 0) == 0) {
      const size_t space = line.find(' ');
      r.number = std::stol(line.substr(2, space - 2));
      r.name = line.substr(space + 1);
      continue;
    }
    const size_t colon = line.find(':');
    const std::string label = line.substr(0, colon);
    Values v{numbers(line.substr(colon + 1))};
    if (label == "LFO") {
      lfo = {.lfrq = v.take(255), .amd = v.take(127), .pmd = v.take(127), .wf = v.take(3)};
      lfo.nfrq = v.take(31);
    } else if (label == "CH") {
      EXPECT_EQ(v.take(192), 64);
      r.patch.fb = v.take(7);
      r.patch.alg = v.take(7);
      r.patch.ams = v.take(3);
      r.patch.fms = v.take(7);
      EXPECT_EQ(v.take(120), 120);
      lfo.ne = v.take(1);
    } else {
      EXPECT_TRUE(opSlot.count(label)) << line;
      if (!opSlot.count(label)) return r;
      FmOperator& o = r.patch.op[opSlot.at(label)];
      readCommon(v, o);
      o.dt2 = v.take(3);
      const uint8_t amsEn = v.take(128);
      EXPECT_TRUE(amsEn == 0 || amsEn == 128);
      o.am = amsEn ? 1 : 0;
    }
    v.done();
  }
  r.lfo = lfo;
  return r;
}

// TFI hex: ';' comments; 42 bytes: alg fb, then per slot mul dt+3 tl rs ar
// d1r d2r rr d1l ssg_eg.
Parsed parseTfiHex(const std::string& text) {
  Parsed r;
  std::vector<uint8_t> b;
  for (const std::string& line : lines(text)) {
    if (line.empty()) continue;
    if (line[0] == ';') {
      const size_t space = line.find(' ', 2);
      r.number = std::stol(line.substr(2, space - 2));
      r.name = line.substr(space + 1);
      continue;
    }
    for (size_t i = 0; i < line.size(); i += 3) {
      const bool hex = i + 1 < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])) &&
                       std::isxdigit(static_cast<unsigned char>(line[i + 1]));
      EXPECT_TRUE(hex) << line;
      if (!hex) return r;
      b.push_back(static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
    }
  }
  if (b.size() != 42) {
    ADD_FAILURE() << "expected 42 bytes, got " << b.size();
    return r;
  }
  Values v{std::vector<long>(b.begin(), b.end())};
  r.patch.alg = v.take(7);
  r.patch.fb = v.take(7);
  for (FmOperator& o : r.patch.op) {
    o.mul = v.take(15);
    const int signedDt = v.take(6) - 3;
    o.dt = static_cast<uint8_t>(signedDt >= 0 ? signedDt : 4 - signedDt);
    o.tl = v.take(127);
    o.rs = v.take(3);
    o.ar = v.take(31);
    o.d1r = v.take(31);
    o.d2r = v.take(31);
    o.rr = v.take(15);
    o.d1l = v.take(15);
    o.ssg_eg = v.take(15);
  }
  v.done();
  return r;
}

struct Case {
  Format format;
  Parsed (*parse)(const std::string&);
  // Fields the dialect's voice has no place for: they read back as 0.
  bool am, lfoSensitivities, ssgEg, dt2;
  bool plainName;  // no digits, ASCII only
};
const Case kCases[] = {
    {TextPmd, parsePmd, true, false, false, false, true},
    {TextMucom88, parseMucom, false, false, false, false, true},
    {TextFmp7, parseFmp7, true, false, false, true, true},
    {TextMml2vgm, parseMml2vgm, true, false, true, true, false},
    {TextMxdrv, parseMxdrv, true, false, false, true, true},
    {TextNrtdrv, parseNrtdrv, true, false, false, true, true},
    {TextVopm, parseVopm, true, true, false, true, true},
    {TextTfiHex, parseTfiHex, false, false, true, false, false},
};

// The patch as the dialect can hold it: what it has no place for is 0, and
// an OPN master written as an OPM voice reads back as OPM.
FmPatch heldBy(const Case& k, FmPatch p, Family readAs) {
  p.family = readAs;
  if (!k.lfoSensitivities) p.fms = p.ams = 0;
  for (FmOperator& o : p.op) {
    if (!k.am) o.am = 0;
    if (!k.ssgEg) o.ssg_eg = 0;
    if (!k.dt2) o.dt2 = 0;
  }
  return p;
}

TEST(TextDialects, EveryFieldReadsBackInTheDocumentedOrder) {
  for (const Case& k : kCases) {
    const TextDialect d = builtinDialect(formatSpec(k.format));
    SCOPED_TRACE(d.key);
    for (Family family : kFamilies) {
      const CapturedPatch c = master(family, k.ssgEg);
      if (!(d.families & familyBit(family))) continue;
      const std::string text = d.write(c, {7, "song", traits(family).tag, 3});
      const Parsed got = k.parse(text);
      // OPM-only voices (MXDRV, NRTDRV, VOPM) hold OPN masters as OPM voices.
      const Family readAs = got.patch.family;
      EXPECT_EQ(got.patch, heldBy(k, c.patch, readAs)) << text;
      if (k.format != TextNrtdrv) {
        EXPECT_EQ(got.number, 7) << text;
      }
      if (got.lfo && family == Family::OPM) {
        EXPECT_EQ(*got.lfo, c.lfo);
      }
    }
  }
}

TEST(TextDialects, NamesAsEachParserTakesThem) {
  // A stem with digits, spaces and UTF-8 ("07 Théme"), group 12.
  const std::string stem = "07 Th\xC3\xA9me";
  for (const Case& k : kCases) {
    const TextDialect d = builtinDialect(formatSpec(k.format));
    SCOPED_TRACE(d.key);
    const std::string name = k.parse(d.write(master(Family::OPN, false), {1, stem, "", 12})).name;
    if (k.plainName) {
      // Digits would be read as values, other bytes as Shift-JIS halves:
      // the stem's letters, the group in letters (1 -> B, 2 -> C).
      EXPECT_EQ(name, k.format == TextMucom88 ? "Thm_BC" : "Thme_BC");
    } else {
      EXPECT_EQ(name, stem + "_12");
    }
  }
  // Line breaks and the dialect's own quote never enter a name.
  const TextDialect mml2vgm = builtinDialect(formatSpec(TextMml2vgm));
  EXPECT_EQ(parseMml2vgm(mml2vgm.write(master(Family::OPN, false), {1, "a\"b\nc", "", 1})).name, "abc_1");
  EXPECT_EQ(plainName({1, "x", "opm", 305}), "x_opmDAF");
  EXPECT_EQ(plainName({1, "abcdefgh", "", 12}, 4), "a_BC");
  EXPECT_EQ(plainName({1, "abcdefgh", "", 12345}, 4), "BCDE");
}

TEST(TextDialects, LeavesOutWhatADialectCannotHoldWithALine) {
  const CapturedPatch opnSsg = master(Family::OPN, true), opn = master(Family::OPN, false),
                      opm = master(Family::OPM, false);
  const std::vector<TextEntry> entries = {{&opm, "a", 1, "a_opm1"}, {&opnSsg, "a", 2, "a_2"}, {&opn, "b", 3, "b_3"}};
  struct Expect {
    Format f;
    unsigned voices;
    std::vector<std::string> skipped;
  };
  const Expect expects[] = {
      {TextPmd, 1, {"SKIP: a_opm1 (PMD has no OPM voice)\n", "SKIP: a_2 (PMD has no SSG-EG)\n"}},
      {TextMucom88, 1, {"SKIP: a_opm1 (MUCOM88 has no OPM voice)\n", "SKIP: a_2 (MUCOM88 has no SSG-EG)\n"}},
      {TextMxdrv, 2, {"SKIP: a_2 (MXDRV has no SSG-EG)\n"}},
      {TextMml2vgm, 3, {}},
      {TextTfiHex, 2, {"SKIP: a_opm1 (TFI hex has no OPM voice)\n"}},
  };
  for (const Expect& e : expects) {
    const TextDialect d = builtinDialect(formatSpec(e.f));
    SCOPED_TRACE(d.key);
    const DialectText t = dialectText(d, entries);
    EXPECT_EQ(t.voices, e.voices);
    EXPECT_EQ(t.skipped, e.skipped);
  }
  // Voices are numbered in order from the dialect's first number; past its
  // last, masters are left out by name.
  const TextDialect vopm = builtinDialect(formatSpec(TextVopm));
  std::vector<TextEntry> many(130, TextEntry{&opm, "s", 1, "s_opm1"});
  const DialectText t = dialectText(vopm, many);
  EXPECT_EQ(t.voices, 127u);
  ASSERT_EQ(t.skipped.size(), 3u);
  EXPECT_EQ(t.skipped[0], "SKIP: s_opm1 (VOPM numbers voices up to 127)\n");
  EXPECT_NE(t.text.find("@:1 "), std::string::npos);
  EXPECT_NE(t.text.find("\n\n@:127 "), std::string::npos);
  EXPECT_EQ(t.text.find("@:128 "), std::string::npos);
}

TEST(TextDialects, TheOpmFileIsTheVopmVoiceUnderItsHeader) {
  const CapturedPatch opm = master(Family::OPM, false);
  const std::vector<uint8_t> file = opmBytes(opm, "song_opm3");
  const std::string text(file.begin(), file.end());
  const std::string voice = vopmVoice(opm, 0, "song_opm3");
  ASSERT_GT(text.size(), voice.size());
  EXPECT_EQ(text.substr(text.size() - voice.size()), voice);
  EXPECT_EQ(text.rfind("//", 0), 0u);
}

TEST(TextDialects, RegistryKeysAreApartFromTheFileFormats) {
  EXPECT_EQ(findTextFormat("TFI"), &formatSpec(TextTfiHex));
  EXPECT_EQ(findFormat("tfi"), &formatSpec(TFI));
  EXPECT_EQ(findFormat("pmd"), nullptr);
  EXPECT_EQ(textKeyList(), "pmd, mucom88, fmp7, mml2vgm, mxdrv, nrtdrv, vopm, tfi");
  EXPECT_EQ(formatKeyList().find("pmd"), std::string::npos);
  // No dump writes a text dialect per master.
  for (const FormatSpec& desc : formats())
    if (desc.kind == FormatKind::Text) {
      EXPECT_FALSE(defaultFormatFlags()[desc.id]);
    }
}

}  // namespace
}  // namespace tonecap

namespace tonecap {
namespace {

constexpr const char* kTemplate =
    "# PMD-like, with the LFO sensitivities\n"
    "label = Mine\n"
    "order = 1 3 2 4\n"
    "voices = 0 9\n"
    "[voice]\n"
    "@{number:03} {fb} {ams} {{{plain_name}}}\n"
    "[operator]\n"
    "{op}: {ar:2} {d1r:02} {tl:x} {tl:02X} {dt}\n"
    "[end]\n"
    "}}\n";

TEST(TextTemplates, WriteFieldsByTheReportsNames) {
  const TemplateResult t = parseTextTemplate(kTemplate, "mine");
  ASSERT_EQ(t.error, "");
  const TextDialect& d = t.dialect;
  EXPECT_EQ(d.label, "Mine");
  EXPECT_EQ(d.families, familyBit(Family::OPN));  // OPM calls its detune dt1
  EXPECT_EQ(d.stores, 0);
  EXPECT_EQ(d.firstVoice, 0);
  EXPECT_EQ(d.lastVoice, 9);
  const CapturedPatch c = master(Family::OPN, false);
  EXPECT_EQ(d.write(c, {4, "s1", "", 2}),
            "@004 3 2 {s_C}\n"
            "1: 21 09 11 11 1\n"   // operator 1 (slot 0): tl 17 = 0x11
            "3: 25 13 26 26 6\n"   // operator 3 (slot 1): tl 38 = 0x26
            "2: 29 04 3b 3B 2\n"   // operator 2 (slot 2)
            "4: 19 27 64 64 7\n"
            "}\n");
}

TEST(TextTemplates, FamiliesAndFieldsFollowTheNamesUsed) {
  const TemplateResult opn = parseTextTemplate("[voice]\n{alg} {fms}\n[operator]\n{ssg_eg}\n", "a");
  ASSERT_EQ(opn.error, "");
  EXPECT_EQ(opn.dialect.families, familyBit(Family::OPN));
  EXPECT_EQ(opn.dialect.stores, kSsgEg);
  const TemplateResult opm = parseTextTemplate("[voice]\n{con} {lfrq}\n[operator]\n{dt1} {dt2} {ks}\n", "b");
  ASSERT_EQ(opm.error, "");
  EXPECT_EQ(opm.dialect.families, familyBit(Family::OPM));
  EXPECT_EQ(opm.dialect.stores, kDt2);
  const CapturedPatch c = master(Family::OPM, false);
  EXPECT_EQ(opm.dialect.write(c, {1, "s", "opm", 1}), "5 200\n1 1 1\n2 3 0\n6 2 3\n7 0 2\n");
  // An OPN master in an OPM-only template is left out by name.
  const CapturedPatch opnMaster = master(Family::OPN, false);
  const std::vector<TextEntry> entries = {{&opnMaster, "s", 1, "s_1"}};
  EXPECT_EQ(dialectText(opm.dialect, entries).skipped, (std::vector<std::string>{"SKIP: s_1 (b has no OPN voice)\n"}));
}

TEST(TextTemplates, MalformedTemplatesAreRefusedWithTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"[voice]\n@{number}\n", "no [operator] section: a template writes the operators"},
      {"[operator]\n{tll}\n", "line 2: no family has a field 'tll'"},
      {"[voice]\n{tl}\n[operator]\n{ar}\n", "line 2: 'tl' is an operator field: it stands in [operator]"},
      {"[operator]\n{ar\n", "line 2: a '{' without its '}'"},
      {"[operator]\n{ar} }\n", "line 2: a lone '}' (write }} for a brace)"},
      {"[operator]\n{ar:3q}\n", "line 2: 'ar:3q': a format is a width (3, 03) and x or X for hex"},
      {"order = 1 2 2 4\n[operator]\n{ar}\n", "line 1: order lists the operators 1, 2, 3, 4 once each"},
      {"voices = 9 1\n[operator]\n{ar}\n", "line 1: voices gives the first and last voice number"},
      {"colour = red\n[operator]\n{ar}\n", "line 1: unknown setting 'colour' (label, order, voices)"},
      {"[operator]\n{ar}\n[voice]\n", "line 3: [voice] comes after the sections before it"},
      {"[voice]\n{alg} {con}\n[operator]\n{ar}\n", "no family has every field it names"},
      {"[voice]\n{op}\n[operator]\n{ar}\n", "line 2: {op} stands in [operator] only"},
  };
  for (const auto& [text, error] : cases) {
    const TemplateResult t = parseTextTemplate(text, "x");
    EXPECT_EQ(t.error.rfind(error, 0), 0u) << text << "\n  gave: " << t.error;
  }
}

}  // namespace
}  // namespace tonecap
