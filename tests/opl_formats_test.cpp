// The OPL writers: SBI, OPLI, WOPL and Furnace's FUI of the OPL type, byte
// by byte as the readers take them (libADLMIDI's wopl_file.c, OPL3 Bank
// Editor's format modules, Furnace's loaders), which OPL masters each
// format carries, and OPLL masters in them as their nearest OPL2 patch.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fm/opll_registers.hpp"
#include "fm/patch.hpp"
#include "presets/format.hpp"
#include "presets/presets.hpp"

namespace tonecap::test {
namespace {

// An operator whose five register bytes are all different:
//   0x20 = am vib egt ksr mul, 0x40 = ksl tl, 0x60 = ar dr, 0x80 = sl rr, 0xE0 = ws.
FmOperator op(uint8_t k) {
  return FmOperator{.mul = static_cast<uint8_t>(k % 16), .tl = static_cast<uint8_t>((k * 5 + 1) % 64),
                    .ar = static_cast<uint8_t>((k + 3) % 16), .am = static_cast<uint8_t>(k & 1),
                    .d1r = static_cast<uint8_t>((k + 7) % 16), .d1l = static_cast<uint8_t>((k + 11) % 16),
                    .rr = static_cast<uint8_t>((k + 13) % 16), .ksl = static_cast<uint8_t>(k % 4),
                    .egt = static_cast<uint8_t>(k >> 1 & 1), .vib = static_cast<uint8_t>(k >> 2 & 1),
                    .ksr = static_cast<uint8_t>(k >> 3 & 1), .ws = static_cast<uint8_t>(k % 8)};
}
std::array<uint8_t, 5> regs(const FmOperator& o) {
  return {static_cast<uint8_t>(o.am << 7 | o.vib << 6 | o.egt << 5 | o.ksr << 4 | o.mul),
          static_cast<uint8_t>(o.ksl << 6 | o.tl), static_cast<uint8_t>(o.ar << 4 | o.d1r),
          static_cast<uint8_t>(o.d1l << 4 | o.rr), o.ws};
}

CapturedPatch opl(uint8_t ops, uint8_t alg, uint8_t fb, Rhythm rhythm = Rhythm::None) {
  CapturedPatch c;
  c.patch.family = Family::OPL;
  c.patch.ops = ops;
  c.patch.alg = alg;
  c.patch.fb = fb;
  c.patch.rhythm = rhythm;
  for (uint8_t s = 0; s < ops; ++s) c.patch.op[s] = op(static_cast<uint8_t>(5 + 9 * s));
  c.noteLow = 47;
  return c;
}

std::array<uint8_t, 5> at(const std::vector<uint8_t>& b, size_t offset) {
  return {b[offset], b[offset + 1], b[offset + 2], b[offset + 3], b[offset + 4]};
}

TEST(Sbi, TheElevenRegisterBytesModulatorThenCarrier) {
  for (const CapturedPatch& c : {opl(2, 1, 5), opl(2, 0, 7, Rhythm::BD)}) {
    const std::vector<uint8_t> b = sbiBytes(c, "Lead");
    ASSERT_EQ(b.size(), 52u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "SBI\x1A");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[4])), "Lead");
    const auto m = regs(c.patch.op[0]), k = regs(c.patch.op[1]);
    for (size_t r = 0; r < 5; ++r) {
      EXPECT_EQ(b[36 + 2 * r], m[r]) << r;
      EXPECT_EQ(b[37 + 2 * r], k[r]) << r;
    }
    EXPECT_EQ(b[46], c.patch.fb << 1 | c.patch.alg);
    const bool bd = c.patch.rhythm == Rhythm::BD;
    EXPECT_EQ(b[47], bd ? 6 : 0);   // percussion voice
    EXPECT_EQ(b[49], bd ? 47 : 0);  // its note
  }
}

// The instrument entry of OPLI files and WOPL banks: flags, both 0xC0
// bytes and the operators C1 M1 C2 M2, a one-operator drum in the slot the
// chip plays it from.
struct EntryCase {
  const char* name;
  CapturedPatch c;
  uint8_t flags, c0, c0second, key;
  int slot[4];  // per entry operator C1 M1 C2 M2: the patch operator in it, -1 none
};

std::vector<EntryCase> entryCases() {
  return {
      {"2op", opl(2, 1, 6), 0x00, 0x0D, 0x00, 0, {1, 0, -1, -1}},
      {"4op alg 2", opl(4, 2, 3), 0x01, 0x07, 0x00, 0, {1, 0, 3, 2}},
      {"4op alg 1", opl(4, 1, 3), 0x01, 0x06, 0x01, 0, {1, 0, 3, 2}},
      {"bd", opl(2, 0, 2, Rhythm::BD), 0x08, 0x04, 0x00, 47, {1, 0, -1, -1}},
      {"sd", opl(1, 0, 0, Rhythm::SD), 0x10, 0x00, 0x00, 47, {0, -1, -1, -1}},
      {"tom", opl(1, 0, 0, Rhythm::TOM), 0x18, 0x00, 0x00, 47, {-1, 0, -1, -1}},
      {"cym", opl(1, 0, 0, Rhythm::CYM), 0x20, 0x00, 0x00, 47, {0, -1, -1, -1}},
      {"hh", opl(1, 0, 0, Rhythm::HH), 0x28, 0x00, 0x00, 47, {-1, 0, -1, -1}},
  };
}

void expectEntry(const std::vector<uint8_t>& b, size_t e, const EntryCase& t) {
  EXPECT_EQ(b[e + 38], t.key);
  EXPECT_EQ(b[e + 39], t.flags);
  EXPECT_EQ(b[e + 40], t.c0);
  EXPECT_EQ(b[e + 41], t.c0second);
  for (size_t k = 0; k < 4; ++k) {
    const std::array<uint8_t, 5> want = t.slot[k] < 0 ? std::array<uint8_t, 5>{} : regs(t.c.patch.op[t.slot[k]]);
    EXPECT_EQ(at(b, e + 42 + 5 * k), want) << "operator " << k;
  }
}

TEST(Opli, HeaderAndEntryOfEveryShape) {
  for (const EntryCase& t : entryCases()) {
    SCOPED_TRACE(t.name);
    const std::vector<uint8_t> b = opliBytes(t.c, t.name);
    ASSERT_EQ(b.size(), 76u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), "WOPL3-INST");
    EXPECT_EQ(b[11] | b[12] << 8, 3);
    EXPECT_EQ(b[13], t.c.patch.rhythm == Rhythm::None ? 0 : 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[14])), t.name);
    expectEntry(b, 14, t);
  }
}

TEST(Wopl, MelodicInOrderDrumsAtTheirKeysTheRestBlank) {
  const std::vector<EntryCase> cases = entryCases();
  std::vector<NamedPatch> named;
  std::vector<std::string> names;
  for (const EntryCase& t : cases) names.push_back(t.name);
  for (size_t i = 0; i < cases.size(); ++i) named.push_back({&cases[i].c, names[i]});
  // A third bass drum goes past the two keys of its list: a second percussion bank.
  const EntryCase extraBd = cases[3];
  named.push_back({&extraBd.c, "bd3"});
  named.push_back({&extraBd.c, "bd4"});
  const std::vector<uint8_t> b = woplBytes(named);
  const auto be16 = [&](size_t o) { return b[o] << 8 | b[o + 1]; };
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), "WOPL3-BANK");
  EXPECT_EQ(b[11] | b[12] << 8, 3);
  ASSERT_EQ(be16(13), 1);  // melodic banks
  ASSERT_EQ(be16(15), 2);  // percussion banks
  const size_t banks = 3, entries = 19 + 34 * banks;
  EXPECT_EQ(b[19 + 34 * 2 + 32], 1);  // the second percussion bank's LSB
  ASSERT_EQ(b.size(), entries + 66 * 128 * banks);
  const auto entry = [&](size_t bank, size_t slot) { return entries + 66 * (128 * bank + slot); };
  // Where each case lands: melodic in order; drums at their kind's first key.
  const std::pair<size_t, size_t> place[] = {{0, 0}, {0, 1}, {0, 2}, {1, 36}, {1, 38}, {1, 45}, {1, 49}, {1, 42}};
  std::set<std::pair<size_t, size_t>> used;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const size_t e = entry(place[i].first, place[i].second);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[e])), cases[i].name);
    expectEntry(b, e, cases[i]);
    EXPECT_EQ(be16(e + 62), 40000);
    EXPECT_EQ(be16(e + 64), 500);
    used.insert(place[i]);
  }
  for (auto [bank, key, name] : {std::tuple{size_t{1}, size_t{35}, "bd3"}, {2, 36, "bd4"}}) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[entry(bank, key)])), name);
    used.insert({bank, key});
  }
  for (size_t bank = 0; bank < banks; ++bank)
    for (size_t slot = 0; slot < 128; ++slot)
      if (!used.count({bank, slot})) {
        ASSERT_EQ(b[entry(bank, slot) + 39], 0x04) << bank << " " << slot;
      }
}

// Furnace: type 14; two operators modulator, carrier; four stored M1 M2
// C1 C2 with alg = cnt1 | cnt2 << 1 (as its OPL engine and its OPLI
// importer order them); a one-operator drum in op[0].
TEST(FuiOpl, OperatorOrderAlgAndDrums) {
  struct Case {
    const char* name;
    CapturedPatch c;
    uint8_t head, alg;
    int slot[4];  // the patch operator in each FUI operator, -1 all 0
  } cases[] = {
      {"2op", opl(2, 1, 6), 0x32, 1, {0, 1, -1, -1}},
      {"4op alg 2", opl(4, 2, 3), 0xF4, 1, {0, 2, 1, 3}},
      {"4op alg 1", opl(4, 1, 3), 0xF4, 2, {0, 2, 1, 3}},
      {"sd", opl(1, 0, 0, Rhythm::SD), 0x32, 0, {0, -1, -1, -1}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    const std::vector<uint8_t> b = fuiBytes(t.c.patch, "");
    EXPECT_EQ(b[6] | b[7] << 8, 14);
    ASSERT_EQ(std::string(b.begin() + 8, b.begin() + 10), "FM");
    const unsigned n = t.head & 0x0F;
    ASSERT_EQ(b[10] | b[11] << 8, 4 + 8 * n);
    EXPECT_EQ(b[12], t.head);
    EXPECT_EQ(b[13], t.alg << 4 | t.c.patch.fb);
    EXPECT_EQ(b[15], n == 4 ? 0x20 : 0x00);
    for (unsigned i = 0; i < n; ++i) {
      const FmOperator o = t.slot[i] < 0 ? FmOperator{} : t.c.patch.op[t.slot[i]];
      const uint8_t* f = &b[16 + 8 * i];
      EXPECT_EQ(f[0], o.ksr << 7 | o.mul) << i;
      EXPECT_EQ(f[1], o.egt << 7 | o.tl) << i;
      EXPECT_EQ(f[2], o.vib << 5 | o.ar) << i;
      EXPECT_EQ(f[3], o.am << 7 | o.ksl << 5 | o.d1r) << i;
      EXPECT_EQ(f[5], o.d1l << 4 | o.rr) << i;
      EXPECT_EQ(f[7], o.ws) << i;
    }
    EXPECT_EQ(b.size(), 16u + 8 * n);
  }
}

TEST(RegistryOpl, EachShapeGoesWhereItFits) {
  const FormatOptions v11{.dmpVersion = 11};
  const auto takers = [&](const CapturedPatch& c) {
    std::set<std::string> keys;
    for (const FormatSpec& desc : formats())
      if (carries(desc, c.patch, v11)) keys.insert(std::string(desc.key));
    return keys;
  };
  using S = std::set<std::string>;
  EXPECT_EQ(takers(opl(2, 1, 1)), (S{"fui", "sbi", "opli", "wopl"}));
  EXPECT_EQ(takers(opl(2, 0, 1, Rhythm::BD)), (S{"fui", "sbi", "opli", "wopl"}));
  EXPECT_EQ(takers(opl(4, 3, 1)), (S{"fui", "opli", "wopl"}));
  EXPECT_EQ(takers(opl(1, 0, 0, Rhythm::HH)), (S{"fui", "opli", "wopl"}));
  EXPECT_EQ(fieldNames(kFourOp | kDrumOp), "four operators and single-operator drums");
}

// An OPLL user patch or ROM voice in SBI, OPLI and WOPL, read back as
// their readers take the bytes: the OPLL's registers 0x00-0x07 are the
// OPL2's 0x20 0x20 0x40 0x40(ksl) 0x60 0x60 0x80 0x80 with the KSL bits
// swapped (OPLL 1 = 1.5 dB, OPL 1 = 3 dB per octave), the carrier's tl
// the loudest volume in 3 dB steps (x4), the half-sine bits as waveform 1
// and fb into 0xC0 with cnt 0.
TEST(OpllAsOpl2, SbiOpliAndWoplHoldTheNearestOpl2Patch) {
  struct Case {
    const char* name;
    std::array<uint8_t, 8> r;  // registers 0x00-0x07 (a ROM voice: its row of the ROM)
    uint8_t preset, volume;
    ChipType chip;
  };
  const Case cases[] = {
      {"user, both half sines, ksl 2 and 3", {0xE5, 0x3C, 0x9B, 0xDE, 0xD3, 0x7A, 0x4E, 0xB1}, 0, 5, ChipType::YM2413},
      {"user, modulator half sine, ksl 1, loudest", {0x71, 0x21, 0x5C, 0x4F, 0xF2, 0xF5, 0x13, 0x17}, 0, 0,
       ChipType::YM2413},
      {"user, carrier half sine, quietest", {0x01, 0x01, 0x3F, 0x17, 0xFF, 0xFF, 0x0F, 0x0F}, 0, 15, ChipType::YM2413},
      {"ROM voice 3 (piano)", opllRom(ChipType::YM2413).voices[2], 3, 9, ChipType::YM2413},
      {"VRC7 ROM voice 6", opllRom(ChipType::VRC7).voices[5], 6, 1, ChipType::VRC7},
  };
  const auto swapKsl = [](uint8_t b) { return static_cast<uint8_t>((b & 0x40) << 1 | (b & 0x80) >> 1 | (b & 0x3F)); };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    CapturedPatch c;
    c.patch = opllPatchFromRegisters(t.r, t.preset);
    c.chip = {t.chip, 0};
    c.volume = t.volume;
    const auto& r = t.r;
    const std::array<uint8_t, 5> mod = {r[0], swapKsl(r[2]), r[4], r[6], static_cast<uint8_t>(r[3] >> 3 & 1)};
    const std::array<uint8_t, 5> car = {r[1], swapKsl(static_cast<uint8_t>((r[3] & 0xC0) | t.volume * 4)), r[5], r[7],
                                        static_cast<uint8_t>(r[3] >> 4 & 1)};
    const uint8_t c0 = static_cast<uint8_t>((r[3] & 7) << 1);
    const FormatOptions options;
    ASSERT_TRUE(carries(formatSpec(SBI), c.patch, options));
    ASSERT_TRUE(carries(formatSpec(OPLI), c.patch, options));
    ASSERT_TRUE(carries(formatSpec(WOPL), c.patch, options));

    const std::vector<uint8_t> sbi = formatSpec(SBI).bytes(c, "song_opll1", options);
    ASSERT_EQ(sbi.size(), 52u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sbi[4])), "song_opll1");
    for (size_t k = 0; k < 5; ++k) {
      EXPECT_EQ(sbi[36 + 2 * k], mod[k]) << "modulator register " << k;
      EXPECT_EQ(sbi[37 + 2 * k], car[k]) << "carrier register " << k;
    }
    EXPECT_EQ(sbi[46], c0);
    EXPECT_EQ(sbi[47], 0);  // melodic

    const std::vector<uint8_t> opli = formatSpec(OPLI).bytes(c, "song_opll1", options);
    ASSERT_EQ(opli.size(), 76u);
    EXPECT_EQ(opli[13], 0);       // not percussion
    EXPECT_EQ(opli[14 + 39], 0);  // two operators, melodic
    EXPECT_EQ(opli[14 + 40], c0);
    EXPECT_EQ(at(opli, 14 + 42), car);  // C1 M1
    EXPECT_EQ(at(opli, 14 + 47), mod);

    // A bank of an OPL master and this OPLL master: melodic slots 0 and 1.
    const CapturedPatch oplMaster = opl(2, 1, 5);
    const std::vector<NamedPatch> named = {{&oplMaster, "song_opl0"}, {&c, "song_opll1"}};
    const std::vector<uint8_t> wopl = formatSpec(WOPL).bankBytes(named);
    const size_t first = 19 + 34 * 2, e = first + 66;
    ASSERT_EQ(wopl.size(), first + 66 * 128 * 2);
    EXPECT_EQ(at(wopl, first + 47), regs(oplMaster.patch.op[0]));  // the OPL master as it was
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&wopl[e])), "song_opll1");
    EXPECT_EQ(wopl[e + 39], 0);
    EXPECT_EQ(wopl[e + 40], c0);
    EXPECT_EQ(at(wopl, e + 42), car);
    EXPECT_EQ(at(wopl, e + 47), mod);
  }
}

// OPLL drums stay out of the OPL formats: SKIP names them.
TEST(OpllAsOpl2, DrumsAreNotTaken) {
  for (Rhythm drum : {Rhythm::BD, Rhythm::SD, Rhythm::TOM, Rhythm::CYM, Rhythm::HH}) {
    const FmPatch p = opllDrumPatch(ChipType::YM2413, drum);
    for (Format f : {SBI, OPLI, WOPL}) {
      EXPECT_FALSE(carries(formatSpec(f), p, {})) << formatSpec(f).key << " " << int(drum);
      EXPECT_EQ(droppedFields(formatSpec(f), p, {}), kDrum);
    }
  }
  EXPECT_EQ(fieldNames(kDrum), "OPLL drums");
}

}  // namespace
}  // namespace tonecap::test
