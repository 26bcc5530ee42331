// The instrument readers: every format the tool writes read back to the
// same patch, the layout variants other programs write, detection, and
// damaged or lying files.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fm/opll_to_opl2.hpp"
#include "presets/format.hpp"
#include "presets/presets.hpp"
#include "presets/reader.hpp"
#include "worked_patch.hpp"

namespace tonecap {
namespace {

// One patch of each family and shape, every field off its default and no
// two operators alike; detune codes that an offset keeps (not 4).
FmPatch opnPatch() {
  FmPatch p;
  p.alg = 5, p.fb = 3, p.fms = 6, p.ams = 2;
  const uint8_t dts[] = {0, 2, 5, 7};
  for (uint8_t s = 0; s < 4; ++s)
    p.op[s] = FmOperator{.dt = dts[s], .mul = static_cast<uint8_t>(s + 2), .tl = static_cast<uint8_t>(20 + 30 * s),
                         .rs = s, .ar = static_cast<uint8_t>(31 - s), .am = static_cast<uint8_t>(s & 1),
                         .d1r = static_cast<uint8_t>(10 + s), .d2r = static_cast<uint8_t>(3 + s),
                         .d1l = static_cast<uint8_t>(15 - s), .rr = static_cast<uint8_t>(7 + s),
                         .ssg_eg = static_cast<uint8_t>(s == 2 ? 0x0B : 0)};
  return p;
}
FmPatch opmPatch() {
  FmPatch p = opnPatch();
  p.family = Family::OPM;
  for (uint8_t s = 0; s < 4; ++s) p.op[s].ssg_eg = 0, p.op[s].dt2 = s;
  return p;
}
FmOperator oplOp(uint8_t k) {
  return FmOperator{.mul = static_cast<uint8_t>(k + 1), .tl = static_cast<uint8_t>(10 + 9 * k),
                    .ar = static_cast<uint8_t>(15 - k), .am = static_cast<uint8_t>(k & 1),
                    .d1r = static_cast<uint8_t>(4 + k), .d1l = static_cast<uint8_t>(2 + k),
                    .rr = static_cast<uint8_t>(6 + k), .ksl = static_cast<uint8_t>(k & 3), .egt = static_cast<uint8_t>(k >> 1 & 1),
                    .vib = static_cast<uint8_t>(~k & 1), .ksr = static_cast<uint8_t>(k == 2), .ws = static_cast<uint8_t>(k + 1)};
}
FmPatch oplPatch(uint8_t ops, Rhythm rhythm = Rhythm::None) {
  FmPatch p;
  p.family = Family::OPL;
  p.ops = ops;
  p.rhythm = rhythm;
  if (ops > 1) p.fb = 5, p.alg = ops == 4 ? 2 : 1;
  for (uint8_t k = 0; k < ops; ++k) p.op[k] = oplOp(k);
  return p;
}
FmPatch opllPatch(uint8_t preset) {
  FmPatch p;
  p.family = Family::OPLL;
  p.ops = 2;
  p.fb = 4, p.dc = 1, p.preset = preset;
  p.op[0] = oplOp(0);
  p.op[1] = oplOp(3);
  p.op[0].ws = p.op[1].ws = 0;
  p.op[0].ksl = 1, p.op[1].ksl = 0;
  p.op[1].tl = 0;  // the carrier has no level of its own: the channel volume
  return p;
}

struct Sample {
  const char* what;
  CapturedPatch captured;
};

std::vector<Sample> samples() {
  auto c = [](FmPatch p, ChipType chip, uint8_t volume = 0) {
    CapturedPatch r = test::captured(p, 0, {chip, 0});
    r.volume = volume;
    r.noteLow = r.noteHigh = 40;
    return r;
  };
  return {
      {"OPN", c(opnPatch(), ChipType::YM2612)},
      {"OPN, YM2608", c(opnPatch(), ChipType::YM2608)},
      {"OPM", c(opmPatch(), ChipType::YM2151)},
      {"OPL two operators", c(oplPatch(2), ChipType::YM3812)},
      {"OPL four operators", c(oplPatch(4), ChipType::YMF262)},
      {"OPL bass drum", c(oplPatch(2, Rhythm::BD), ChipType::YM3812)},
      {"OPL snare", c(oplPatch(1, Rhythm::SD), ChipType::YM3812)},
      {"OPL hi-hat", c(oplPatch(1, Rhythm::HH), ChipType::YM3812)},
      {"OPLL user patch", c(opllPatch(0), ChipType::YM2413, 5)},
      {"OPLL ROM voice", c(opllPatch(3), ChipType::VRC7, 9)},
  };
}

// The patch as a format holds it: what its layout has no place for is 0,
// and an OPLL patch in an OPL format is its nearest OPL2 patch.
FmPatch held(const FormatSpec& desc, const CapturedPatch& c) {
  FmPatch p = c.patch;
  if (p.family == Family::OPLL && (desc.families & familyBit(Family::OPL)) && desc.id != FUI)
    return opl2FromOpll(c.patch, c.volume).oplPatch();
  if (desc.id == TFI || desc.id == EIF || desc.id == Y12 || desc.id == FF) p.ams = p.fms = 0;
  if (desc.id == TFI)
    for (FmOperator& o : p.op) o.am = 0;
  // A Furnace instrument keeps no drum: a drum is the channel it plays on.
  if (desc.id == FUI && p.family == Family::OPL) {
    p.rhythm = Rhythm::None;
    if (p.ops == 1) p.ops = 2;
  }
  return p;
}

// The formats whose files keep an instrument's name.
bool holdsName(const FormatSpec& desc) {
  static const std::set<Format> kNamed = {FUI, OPNI, BTI, SBI, OPLI, GYB, WOPN, WOPL, BTB, FF, OPM};
  return kNamed.count(desc.id) != 0;
}

std::vector<uint8_t> written(const FormatSpec& desc, std::span<const CapturedPatch> patches,
                             std::span<const std::string> names, const FormatOptions& options) {
  if (desc.single()) return desc.bytes(patches[0], names[0], options);
  std::vector<NamedPatch> named;
  for (size_t i = 0; i < patches.size(); ++i) named.push_back({&patches[i], names[i]});
  return desc.bankBytes(named);
}

ReadResult readAs(const FormatSpec& desc, std::span<const uint8_t> bytes) {
  const InputFormat* in = findInputFormat(desc.key);
  EXPECT_NE(in, nullptr) << desc.key << " has no reader";
  return in ? in->read(bytes) : ReadResult{};
}

// Every file format the tool writes, every family and shape it takes, both
// DMP versions: written, read back, the same patch; names where the
// format keeps them; a bank's entries in order.
TEST(Readers, EveryWrittenFormatReadsBackTheSamePatch) {
  const std::vector<Sample> all = samples();
  size_t checked = 0;
  for (const FormatSpec& desc : formats()) {
    if (desc.kind == FormatKind::Text) continue;
    for (unsigned dmpVersion : {7u, 11u}) {
      if (dmpVersion == 11 && desc.id != DMP) continue;
      const FormatOptions options{dmpVersion};
      for (const Sample& s : all) {
        if (!carries(desc, s.captured.patch, options)) continue;
        SCOPED_TRACE(std::string(desc.key) + " v" + std::to_string(dmpVersion) + ": " + s.what);
        // Banks hold three: the sample between two others of its family.
        std::vector<CapturedPatch> patches(desc.bank() ? 3 : 1, s.captured);
        if (desc.bank()) {
          patches[0].patch.op[0].tl = 1, patches[2].patch.op[0].mul = 9;
          if (patches[0].patch.family == Family::OPLL) patches[0].patch.op[0].tl = 60;
        }
        const std::vector<std::string> names = {"Lead 1", "Bass", "Pad 3"};
        const std::vector<uint8_t> bytes = written(desc, patches, names, options);
        const ReadResult r = readAs(desc, bytes);
        ASSERT_TRUE(r.ok()) << r.error;
        ASSERT_EQ(r.entries.size(), patches.size());
        for (size_t i = 0; i < patches.size(); ++i) {
          // WOPL puts drums at their kind's keys in the percussion banks.
          const bool byKey = desc.id == WOPL && patches[i].patch.rhythm != Rhythm::None;
          if (byKey) {
            EXPECT_TRUE(std::any_of(r.entries.begin(), r.entries.end(),
                                    [&](const ReadEntry& e) { return e.patch == held(desc, patches[i]); }));
            continue;
          }
          EXPECT_EQ(r.entries[i].patch, held(desc, patches[i])) << "entry " << i;
          if (holdsName(desc)) {
            EXPECT_EQ(r.entries[i].name, names[i]);
          }
          if (desc.bank() && desc.id != WOPL) {
            EXPECT_EQ(r.entries[i].entry, i);
          }
        }
        if (s.captured.patch.family == Family::OPLL && (desc.id == FUI || desc.id == DMP)) {
          EXPECT_EQ(r.entries[0].volume, s.captured.volume);
        }
        if (s.captured.patch.family == Family::OPM && desc.id == OPM) {
          EXPECT_EQ(r.entries[0].lfo, s.captured.lfo);
        }
        ++checked;
      }
    }
  }
  // Every format met at least one sample: a format the registry stops
  // carrying would not pass by silently.
  EXPECT_GE(checked, 40u);
}

TEST(Readers, DrumsKeepTheirNoteAndRhythm) {
  CapturedPatch bd = test::captured(oplPatch(2, Rhythm::BD));
  bd.noteLow = 36;
  CapturedPatch sd = test::captured(oplPatch(1, Rhythm::SD));
  sd.noteLow = 60;
  for (Format f : {OPLI, WOPL}) {
    SCOPED_TRACE(std::string(formatSpec(f).key));
    const std::vector<CapturedPatch> patches = {bd, sd};
    const std::vector<std::string> names = {"kick", "snare"};
    const ReadResult r = readAs(formatSpec(f), written(formatSpec(f), patches, names, {}));
    ASSERT_EQ(r.entries.size(), f == OPLI ? 1u : 2u);
    EXPECT_TRUE(r.entries[0].drum);
    EXPECT_EQ(r.entries[0].fixedNote, 36);
    EXPECT_EQ(r.entries[0].patch.rhythm, Rhythm::BD);
    if (f == WOPL) {
      EXPECT_EQ(r.entries[1].fixedNote, 60);
    }
  }
}

// ---- Layout variants other programs write ----

std::vector<uint8_t> bytesOf(std::initializer_list<int> v) { return {v.begin(), v.end()}; }
void append(std::vector<uint8_t>& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

TEST(Readers, VersionOneWopnAndOpniHaveNoVersionField) {
  const CapturedPatch c = test::captured(opnPatch());
  const NamedPatch n{&c, "Organ"};
  const std::vector<uint8_t> v2 = wopnBytes({&n, 1});
  // Version 1: "WOPN2-BANK", no version, header, no bank names, entries of 65 bytes.
  std::vector<uint8_t> v1;
  append(v1, {"WOPN2-BANK\0", 11});
  v1.insert(v1.end(), v2.begin() + 13, v2.begin() + 18);
  const size_t entries = 18 + 34 * 2;
  for (size_t i = 0; i < 256; ++i) v1.insert(v1.end(), v2.begin() + entries + 69 * i, v2.begin() + entries + 69 * i + 65);
  const ReadResult bank = findInputFormat("wopn")->read(v1);
  ASSERT_TRUE(bank.ok()) << bank.error;
  ASSERT_EQ(bank.entries.size(), 1u);
  EXPECT_EQ(bank.entries[0].patch, c.patch);
  EXPECT_EQ(bank.entries[0].name, "Organ");

  std::vector<uint8_t> opni;
  append(opni, {"WOPN2-INST\0", 11});
  opni.push_back(1);  // a drum
  const std::vector<uint8_t> two = opniBytes(c.patch, "Snare");
  opni.insert(opni.end(), two.begin() + 14, two.end());
  opni[11 + 1 + 34] = 38;  // its percussion key
  const ReadResult single = findInputFormat("opni")->read(opni);
  ASSERT_TRUE(single.ok()) << single.error;
  EXPECT_EQ(single.entries[0].patch, c.patch);
  EXPECT_TRUE(single.entries[0].drum);
  EXPECT_EQ(single.entries[0].fixedNote, 38);
}

TEST(Readers, OlderWoplVersionsHaveShorterEntries) {
  const CapturedPatch c = test::captured(oplPatch(4));
  const NamedPatch n{&c, "Brass"};
  const std::vector<uint8_t> v3 = woplBytes({&n, 1});
  for (uint16_t version : {1, 2}) {
    SCOPED_TRACE(version);
    std::vector<uint8_t> b(v3.begin(), v3.begin() + 19);
    b[11] = static_cast<uint8_t>(version);
    if (version == 2) b.insert(b.end(), v3.begin() + 19, v3.begin() + 19 + 34 * 2);
    const size_t entries = 19 + 34 * 2;
    for (size_t i = 0; i < 256; ++i) b.insert(b.end(), v3.begin() + entries + 66 * i, v3.begin() + entries + 66 * i + 62);
    const ReadResult r = findInputFormat("wopl")->read(b);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].patch, c.patch);
  }
}

TEST(Readers, GybVersionsOneAndThree) {
  const FmPatch p = opnPatch();
  const CapturedPatch c = test::captured(p);
  const NamedPatch n{&c, "Horn"};
  const std::vector<uint8_t> v2 = gybBytes({&n, 1});
  // Version 1: no LFO byte, 30-byte instruments without 0xB4.
  std::vector<uint8_t> v1(v2.begin(), v2.begin() + 0x105);
  v1[2] = 1;
  v1.insert(v1.end(), v2.begin() + 0x106, v2.begin() + 0x106 + 29);
  v1.push_back(0);  // transpose
  append(v1, "\x04Horn");
  const ReadResult r1 = findInputFormat("gyb")->read(v1);
  ASSERT_TRUE(r1.ok()) << r1.error;
  FmPatch noB4 = p;
  noB4.ams = noB4.fms = 0;
  EXPECT_EQ(r1.entries.at(0).patch, noB4);
  EXPECT_EQ(r1.entries[0].name, "Horn");

  // Version 3: sizes and offsets; a chord after the first patch.
  std::vector<uint8_t> v3 = bytesOf({0x1A, 0x0C, 3, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0});
  v3.push_back(2), v3.push_back(0);  // two patches
  for (int k = 0; k < 2; ++k) {
    std::vector<uint8_t> patch(v2.begin() + 0x106, v2.begin() + 0x106 + 30);
    patch.push_back(0);                 // transpose
    patch.push_back(k == 0 ? 1 : 0);    // a chord follows
    if (k == 0) append(patch, "\x02\x04\x07");
    append(patch, k == 0 ? "\x03One" : "\x03Two");
    const auto size = static_cast<uint16_t>(patch.size() + 2);
    v3.push_back(static_cast<uint8_t>(size)), v3.push_back(static_cast<uint8_t>(size >> 8));
    v3.insert(v3.end(), patch.begin(), patch.end());
  }
  v3[4] = static_cast<uint8_t>(v3.size());
  v3[5] = static_cast<uint8_t>(v3.size() >> 8);
  const ReadResult r3 = findInputFormat("gyb")->read(v3);
  ASSERT_TRUE(r3.ok()) << r3.error;
  ASSERT_EQ(r3.entries.size(), 2u);
  EXPECT_EQ(r3.entries[0].patch, p);
  EXPECT_EQ(r3.entries[1].name, "Two");
}

TEST(Readers, FurnaceLayouts) {
  const FmPatch p = opnPatch();
  // Version 224 and later: a fifth byte in the FM block's head.
  std::vector<uint8_t> b = fuiBytes(p, "Bell");
  const size_t fm = std::search(b.begin(), b.end(), std::begin("FM"), std::begin("FM") + 2) - b.begin();
  b[4] = 224 & 0xFF, b[5] = 0;
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(fm) + 8, 0x00);
  b[fm + 2] = static_cast<uint8_t>(b[fm + 2] + 1);
  const ReadResult r = findInputFormat("fui")->read(b);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.entries[0].patch, p);
  EXPECT_EQ(r.entries[0].name, "Bell");

  // The old header with its "INST" block of one byte per field.
  std::vector<uint8_t> old;
  append(old, "-Furnace instr.-");
  append(old, {"\x40\0\0\0\x18\0\0\0", 8});  // version 64, reserved, block at 24
  append(old, "INST");
  append(old, {"\0\0\0\0\x40\0\x01\0", 8});  // length, version, type 1 (OPN), reserved
  append(old, {"Old\0", 4});
  old.insert(old.end(), {p.alg, p.fb, p.fms, p.ams, 4, 0, 0, 0});
  for (const FmOperator& o : p.op) {
    const uint8_t dtOffset = static_cast<uint8_t>(detuneSigned(o.dt) + 3);
    std::vector<uint8_t> op = {o.am, o.ar, o.d1r, o.mul, o.rr, o.d1l, o.tl, 0, o.rs, dtOffset, o.d2r, o.ssg_eg};
    op.resize(32, 0);
    old.insert(old.end(), op.begin(), op.end());
  }
  const ReadResult ro = findInputFormat("fui")->read(old);
  ASSERT_TRUE(ro.ok()) << ro.error;
  EXPECT_EQ(ro.entries[0].patch, p);
  EXPECT_EQ(ro.entries[0].name, "Old");
}

TEST(Readers, DmpOldVersionsAndSystems) {
  const FmPatch p = opnPatch();
  std::vector<uint8_t> v7 = dmpBytes(p);
  // Version 10: no operator-count byte; version 0: neither mode nor fms.
  std::vector<uint8_t> v10 = v7;
  v10[0] = 10;
  v10.erase(v10.begin() + 2);
  const ReadResult r10 = findInputFormat("dmp")->read(v10);
  ASSERT_TRUE(r10.ok()) << r10.error;
  EXPECT_EQ(r10.entries[0].patch, p);

  std::vector<uint8_t> v0 = v7;
  v0[0] = 0;
  v0.erase(v0.begin() + 1, v0.begin() + 2);  // mode
  v0.erase(v0.begin() + 2);                  // fms
  ASSERT_EQ(v0.size(), 49u);
  const ReadResult r0 = findInputFormat("dmp")->read(v0);
  ASSERT_TRUE(r0.ok()) << r0.error;
  FmPatch noFms = p;
  noFms.fms = 0;
  EXPECT_EQ(r0.entries[0].patch, noFms);

  std::vector<uint8_t> neo = dmp11Bytes(p);
  neo[1] = 0x09;
  const ReadResult rn = findInputFormat("dmp")->read(neo);
  ASSERT_TRUE(rn.ok()) << rn.error;
  EXPECT_EQ(rn.entries[0].chip, ChipType::YM2610);

  std::vector<uint8_t> standard = dmp11Bytes(p);
  standard[2] = 0;
  EXPECT_EQ(findInputFormat("dmp")->read(standard).error, "a standard (non-FM) instrument");
}

// What real editors leave that the chip passes over is read as the chip
// reads it, and said.
TEST(Readers, SlackTheChipPassesOverIsReadAndSaid) {
  const FmPatch p = opnPatch();
  std::vector<uint8_t> tfi = tfiBytes(p);
  tfi[2] = 31;  // operator 1 mul with a fifth bit
  const ReadResult t = findInputFormat("tfi")->read(tfi);
  ASSERT_TRUE(t.ok()) << t.error;
  EXPECT_EQ(t.entries[0].patch.op[0].mul, 15);
  EXPECT_EQ(t.notes, std::vector<std::string>{"operator 1 mul 31 out of range 0-15, taken as 15"});

  // Furnace's detune +4 (offset 7) is the chip's code 4.
  std::vector<uint8_t> dt7 = dmpBytes(p);
  dt7[7 + 8] = 7;
  ASSERT_TRUE(findInputFormat("dmp")->read(dt7).ok());
  EXPECT_EQ(findInputFormat("dmp")->read(dt7).entries[0].patch.op[0].dt, 4);

  std::vector<uint8_t> dmp = dmpBytes(p);
  dmp.push_back(0);
  const ReadResult d = findInputFormat("dmp")->read(dmp);
  ASSERT_TRUE(d.ok()) << d.error;
  EXPECT_EQ(d.entries[0].patch, p);
  EXPECT_EQ(d.notes, std::vector<std::string>{"1 byte(s) after the instrument passed over"});

  // SBTimbre's four-operator SBI: two channels of 11 bytes.
  const FmPatch four = oplPatch(4);
  std::vector<uint8_t> sbi;
  append(sbi, {"4OP\x1A", 4});
  sbi.resize(36, 0);
  const std::vector<uint8_t> opli = opliBytes(test::captured(four), "");
  for (size_t pair = 0; pair < 2; ++pair) {
    const uint8_t* car = &opli[14 + 42 + 10 * pair];
    const uint8_t* mod = car + 5;
    for (size_t r = 0; r < 5; ++r) sbi.push_back(mod[r]), sbi.push_back(car[r]);
    sbi.push_back(opli[14 + 40 + pair]);
  }
  sbi.resize(60, 0);
  const ReadResult s4 = findInputFormat("sbi")->read(sbi);
  ASSERT_TRUE(s4.ok()) << s4.error;
  EXPECT_EQ(s4.entries[0].patch, four);
}

// ---- Detection ----

TEST(Readers, DetectionTakesTheSignatureBeforeTheName) {
  const CapturedPatch c = test::captured(opnPatch());
  const NamedPatch n{&c, "x"};
  const std::vector<uint8_t> wopn = wopnBytes({&n, 1});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* key;  // nullptr: none
  };
  const Case cases[] = {
      {"Marimba.opni", wopn, "wopn"},          // a bank named like an instrument
      {"LEAD.VGI", vgiBytes(c.patch), "vgi"},  // any letter case
      {"a.Tfi", tfiBytes(c.patch), "tfi"},
      {"odd.bin", tyiBytes(c.patch), "tyi"},   // its signature alone
      {"song.vgm", vgiBytes(c.patch), nullptr},
      {"noext", {}, nullptr},
      {".vgi", vgiBytes(c.patch), nullptr},    // no name before the extension
  };
  for (const Case& k : cases) {
    const InputFormat* f = detectInputFormat(k.name, k.bytes);
    EXPECT_EQ(f ? std::string(f->key) : "", k.key ? k.key : "") << k.name;
  }
  EXPECT_EQ(inputFormatByName("dir.x/bank.WOPL"), findInputFormat("wopl"));
  EXPECT_EQ(readInstrumentBytes("x.txt", vgiBytes(c.patch)).error, "not an instrument file");
}

// ---- Damaged and lying files ----

TEST(Readers, LyingCountsAndSizesAreRefusedWithTheReason) {
  const CapturedPatch c = test::captured(opnPatch());
  const CapturedPatch opl = test::captured(oplPatch(2));
  const NamedPatch n{&c, "Lead"}, nl{&opl, "Lead"};
  struct Case {
    const char* key;
    std::vector<uint8_t> bytes;
    std::string reason;  // a part of the error
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> b = wopnBytes({&n, 1});
    b[13] = 0xFF, b[14] = 0xFF;  // 65535 melodic banks
    cases.push_back({"wopn", b, "65535 melodic and 1 percussion banks need"});
  }
  {
    std::vector<uint8_t> b = woplBytes({&nl, 1});
    b[16] = 9;  // 9 percussion banks
    cases.push_back({"wopl", b, "1 melodic and 9 percussion banks need"});
  }
  {
    std::vector<uint8_t> b = gybBytes({&n, 1});
    b[3] = 200;
    cases.push_back({"gyb", b, "200 melody and 0 drum instruments, more than 128"});
    b[3] = 100;
    cases.push_back({"gyb", b, "100 instruments run past the end"});
  }
  {
    std::vector<uint8_t> b = btbBytes({&n, 1});
    b[16] += 1;  // the end-of-file offset
    cases.push_back({"btb", b, "end-of-file offset"});
    b[16] -= 1;
    b[36] = 50;  // 50 instruments
    cases.push_back({"btb", b, "entry 1: "});
  }
  {
    std::vector<uint8_t> b = btiBytes(c.patch, "Lead");
    b[36] = 0xF0;  // a name longer than its section
    cases.push_back({"bti", b, "the name runs past the instrument section"});
  }
  {
    std::vector<uint8_t> b = fuiBytes(c.patch, "Lead");
    b[10] = 0xFF;  // the name block's length
    cases.push_back({"fui", b, "feature NA runs past the end"});
  }
  {
    std::vector<uint8_t> b = vgiBytes(c.patch);
    b[0] = 9;
    cases.push_back({"vgi", b, "alg 9 out of range 0-7"});
    b = tfiBytes(c.patch);
    b[2 + 10 * 2 + 4] = 40;
    cases.push_back({"tfi", b, "operator 3 ar 40 out of range 0-31"});
    b = dmpBytes(c.patch);
    b[0] = 12;
    cases.push_back({"dmp", b, "version 12 unknown"});
  }
  {
    const std::vector<uint8_t> ff(100, 1);
    cases.push_back({"ff", ff, "not a whole number of 32-byte voices"});
  }
  {
    std::vector<uint8_t> b = opmBytes(test::captured(opmPatch()), "x");
    const std::string text(b.begin(), b.end());
    std::string lying = text.substr(0, text.find("C2:"));
    cases.push_back({"opm", {lying.begin(), lying.end()}, "voice 0 has no C2 line"});
    std::string wrong = text;
    wrong.replace(wrong.find("M1:") + 3, 4, "  99");
    cases.push_back({"opm", {wrong.begin(), wrong.end()}, "AR 99 out of range 0-31"});
  }
  for (const Case& k : cases) {
    const ReadResult r = findInputFormat(k.key)->read(k.bytes);
    EXPECT_FALSE(r.ok()) << k.key << ": " << k.reason;
    EXPECT_NE(r.error.find(k.reason), std::string::npos) << k.key << ": " << r.error;
    EXPECT_TRUE(r.entries.empty());
  }
}

// Every format's file cut short, and every byte of it changed, one at a
// time: a reader refuses or reads, never reads out of bounds (the sanitizer
// build checks), and a file cut past its half is always refused.
TEST(Readers, DamagedFilesNeverCrashAndHalfFilesAreRefused) {
  std::mt19937 random(7);
  for (const FormatSpec& desc : formats()) {
    if (desc.kind == FormatKind::Text) continue;
    const Sample* sample = nullptr;
    const std::vector<Sample> all = samples();
    for (const Sample& s : all)
      if (!sample && carries(desc, s.captured.patch, {})) sample = &s;
    ASSERT_NE(sample, nullptr) << desc.key;
    const std::vector<CapturedPatch> patches(desc.bank() ? 2 : 1, sample->captured);
    const std::vector<std::string> names = {"Name", "Other"};
    const std::vector<uint8_t> whole = written(desc, patches, names, {});
    const InputFormat* in = findInputFormat(desc.key);
    SCOPED_TRACE(std::string(desc.key));
    EXPECT_FALSE(in->read(std::span(whole).first(whole.size() / 2 + 1)).ok());
    EXPECT_FALSE(in->read({}).ok());
    for (size_t cut = 0; cut < whole.size(); cut += 1 + whole.size() / 64) in->read(std::span(whole).first(cut));
    std::vector<uint8_t> b = whole;
    for (size_t i = 0; i < b.size(); i += 1 + b.size() / 512) {
      const uint8_t keep = b[i];
      b[i] = static_cast<uint8_t>(random());
      const ReadResult r = in->read(b);
      if (!r.ok()) {
        EXPECT_TRUE(r.entries.empty());
      }
      b[i] = keep;
    }
  }
}

}  // namespace
}  // namespace tonecap
