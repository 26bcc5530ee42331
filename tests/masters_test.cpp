// Grouping captured entries into instruments and choosing their masters.
#include <gtest/gtest.h>

#include "fm/family.hpp"
#include "masters/masters.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

// Builds small lists of FM patches, wraps them as captured entries and checks how selectMasters
// groups them and which entry leads each group. Single tests cover ties, separate families and
// silent groups. Two parameterised suites then run tables of cases: one edits one of two equal
// patches and counts groups in both modes, the other checks that isSilentPatch agrees with whether
// a group gets a master. Expected indices refer to positions in the input list, so the order of
// entries matters.
std::vector<CapturedPatch> captures(const std::vector<FmPatch>& patches) {
  std::vector<CapturedPatch> list;
  for (const FmPatch& p : patches) list.push_back({.patch = p, .keyOns = 1});
  return list;
}

// Per entry, the group number of the master it is, or -1.
std::vector<int32_t> groups(const std::vector<FmPatch>& patches, bool extended = false) {
  // The list stays in a local because its size is needed too: masterGroups returns one slot for
  // each entry, with -1 for those that are not masters.
  const std::vector<CapturedPatch> list = captures(patches);
  return masterGroups(list.size(), {selectMasters(list, Family::OPN, extended)});
}

// Counts silent groups as well, since a group without a master still holds a number.
uint32_t groupCount(const std::vector<FmPatch>& patches, bool extended) {
  return selectMasters(captures(patches), Family::OPN, extended).groups();
}

// Replaces only the algorithm, which decides which operators are carriers; all other fields stay
// as samplePatch made them.
FmPatch base(uint8_t alg) {
  FmPatch p = samplePatch(42);
  p.alg = alg;
  return p;
}

TEST(Masters, EmptyListHasNoGroup) { EXPECT_EQ(groupCount({}, false), 0u); }

// In algorithm 0 only op[3] is a carrier, so the three entries differ in carrier level alone and
// form one group. A lower tl is louder: tl 10 gives 127 - 10 = 117. Entries 1 and 2 tie at that
// level and the lower index wins.
TEST(Masters, LoudestCarrierVersionIsTheMasterFirstOneWinsATie) {
  std::vector<FmPatch> list(3, base(0));
  list[0].op[3].tl = 20;
  list[1].op[3].tl = 10;
  list[2].op[3].tl = 10;
  EXPECT_EQ(traits(Family::OPN).loudness({.patch = list[1]}), 117u);
  EXPECT_EQ(groupCount(list, false), 1u);
  EXPECT_EQ(groups(list), (std::vector<int32_t>{-1, 0, -1}));
}

TEST(Masters, FamiliesNeverShareAGroupAndNumberTheirOwn) {
  FmPatch opn = base(7), opm = base(7);
  opm.family = Family::OPM;
  const std::vector<CapturedPatch> list = captures({opn, opm, opn});
  const MasterSelection a = selectMasters(list, Family::OPN, false), b = selectMasters(list, Family::OPM, false);
  // Each pair is a group number and an entry index. The index counts through the whole mixed list,
  // so the OPM master is entry 1 although it is the first of its family.
  EXPECT_EQ(a.masters(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}}));
  EXPECT_EQ(b.masters(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}}));
  EXPECT_EQ(a.size, std::vector<uint32_t>{2});
  // Both masters show 0 here because numbering restarts for each family; the number alone does not
  // identify a group across families.
  EXPECT_EQ(masterGroups(list.size(), {a, b}), (std::vector<int32_t>{0, 0, -1}));
}

// Pairs of entries that differ in one place, and how many groups they make
// in normal and in extended mode.
struct PairCase {
  // Also becomes the generated test's name, so it must be unique in its table and hold only
  // letters, digits and underscores.
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*change)(FmPatch&);
  uint8_t alg;
  uint32_t normalGroups;
  uint32_t extendedGroups;
};

class PairGrouping : public ::testing::TestWithParam<PairCase> {};

TEST_P(PairGrouping, Groups) {
  const PairCase& c = GetParam();
  std::vector<FmPatch> list(2, base(c.alg));
  // Tl 30 also gives the table a known start: setting 40 or 50 is certain to be a change.
  for (auto& o : list[0].op) o.tl = 30;  // every entry audible
  list[1] = list[0];
  c.change(list[1]);
  EXPECT_EQ(groupCount(list, false), c.normalGroups) << c.name;
  EXPECT_EQ(groupCount(list, true), c.extendedGroups) << c.name;
}

// Flipping the low bit or adding 1 under a mask always changes the value and keeps it within its
// field. The same edit of op[2].tl from 30 to 40 leaves one group in algorithm 4, where it is a
// carrier, but makes two in algorithm 3. Only am, ams and fms split the pair in extended mode
// alone.
INSTANTIATE_TEST_SUITE_P(
    Fields, PairGrouping,
    ::testing::Values(
        PairCase{"modulator_tl", [](FmPatch& p) { p.op[0].tl = 40; }, 0, 2, 2},
        PairCase{"alg4_op2_is_a_carrier", [](FmPatch& p) { p.op[2].tl = 40; }, 4, 1, 1},
        PairCase{"alg3_op2_is_a_modulator", [](FmPatch& p) { p.op[2].tl = 40; }, 3, 2, 2},
        PairCase{"alg7_all_carriers", [](FmPatch& p) { for (auto& o : p.op) o.tl = 50; }, 7, 1, 1},
        PairCase{"am", [](FmPatch& p) { p.op[1].am ^= 1; }, 2, 1, 2},
        PairCase{"ams", [](FmPatch& p) { p.ams = (p.ams + 1) & 3; }, 2, 1, 2},
        PairCase{"fms", [](FmPatch& p) { p.fms = (p.fms + 1) & 7; }, 2, 1, 2},
        PairCase{"fb", [](FmPatch& p) { p.fb = (p.fb + 1) & 7; }, 2, 2, 2},
        PairCase{"alg", [](FmPatch& p) { p.alg = 1; }, 2, 2, 2},
        PairCase{"ar", [](FmPatch& p) { p.op[3].ar ^= 1; }, 2, 2, 2},
        PairCase{"d1r", [](FmPatch& p) { p.op[3].d1r ^= 1; }, 2, 2, 2},
        PairCase{"d2r", [](FmPatch& p) { p.op[3].d2r ^= 1; }, 2, 2, 2},
        PairCase{"rr", [](FmPatch& p) { p.op[3].rr ^= 1; }, 2, 2, 2},
        PairCase{"d1l", [](FmPatch& p) { p.op[3].d1l ^= 1; }, 2, 2, 2},
        PairCase{"mul", [](FmPatch& p) { p.op[3].mul ^= 1; }, 2, 2, 2},
        PairCase{"dt", [](FmPatch& p) { p.op[3].dt ^= 1; }, 2, 2, 2},
        PairCase{"ssg_eg", [](FmPatch& p) { p.op[3].ssg_eg ^= 1; }, 2, 2, 2},
        PairCase{"rs", [](FmPatch& p) { p.op[3].rs ^= 1; }, 2, 2, 2},
        PairCase{"dt2", [](FmPatch& p) { p.op[3].dt2 ^= 1; }, 2, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Masters, SilentGroupKeepsItsNumberAndHasNoMaster) {
  std::vector<FmPatch> list;
  for (unsigned i = 0; i < 4; ++i) list.push_back(samplePatch(100 + i));
  // With algorithm 7 all four operators are carriers, so their levels do not separate groups; the
  // four samples must differ in other fields to give four groups.
  for (auto& e : list) e.alg = 7;
  for (auto& o : list[2].op) o.tl = 127;  // group 2 has every carrier silent
  // The copy joins group 2, giving it size 2 and showing that a second silent member does not
  // supply a master either.
  list.push_back(list[2]);
  const MasterSelection sel = selectMasters(captures(list), Family::OPN, false);
  EXPECT_EQ(sel.groups(), 4u);
  EXPECT_EQ(sel.master, (std::vector<int64_t>{0, 1, -1, 3}));
  EXPECT_EQ(sel.size, (std::vector<uint32_t>{1, 1, 2, 1}));
  // Entries 2 and 4 are both -1, while entry 3 keeps group number 3 rather than moving up to 2.
  EXPECT_EQ(groups(list), (std::vector<int32_t>{0, 1, -1, 3, -1}));
  EXPECT_EQ(noMasterNotice(Family::OPN, 2), "No master presets found for #2 :(\n");
  EXPECT_EQ(noMasterNotice(Family::OPM, 2), "No master presets found for OPM #2 :(\n");
}

// A patch that never sounds gets no master however loud its carriers' levels
// say it plays; one that sounds does, in every family.
struct SilenceCase {
  const char* name;
  FmPatch (*patch)();
  bool silent;
};

class SilentPatches : public ::testing::TestWithParam<SilenceCase> {};

// Two equal copies make one group, and a sounding pair ties, so its master must be entry 0.
// Selecting by the patch's own family matters: another family would find no group.
TEST_P(SilentPatches, GroupHasAMasterOnlyWhenItSounds) {
  const SilenceCase& c = GetParam();
  const FmPatch p = c.patch();
  EXPECT_EQ(isSilentPatch(p), c.silent);
  const MasterSelection sel = selectMasters(captures({p, p}), p.family, false);
  ASSERT_EQ(sel.groups(), 1u);
  EXPECT_EQ(sel.master, std::vector<int64_t>{c.silent ? -1 : 0});
}

// Attack rates come from the sample, so a case that needs a silent envelope must set ar to 0
// itself.
FmPatch opnAlg(uint8_t alg) {
  FmPatch p = base(alg);
  for (auto& o : p.op) o.tl = 0;  // every carrier at full level
  return p;
}
// With alg 0 the last operator is the carrier, op[1] for two operators and op[3] for four.
FmPatch opl(uint8_t ops, uint8_t alg) {
  FmPatch p = gen::oplSine(ops);
  p.alg = alg;
  for (auto& o : p.op) o.tl = 0;
  return p;
}
FmPatch opll() {
  FmPatch p;
  p.family = Family::OPLL;
  p.ops = 2;
  // Only the modulator is given a level; the carrier's tl keeps its default.
  p.op[0] = {.mul = 1, .tl = 20, .ar = 15, .rr = 7};
  p.op[1] = {.mul = 1, .ar = 15, .rr = 7};
  return p;
}

// A patch counts as silent when no carrier can be heard, through attack rate 0 or the quietest
// level, which is 127 for OPN and 63 for OPL. One working carrier is enough to sound: in algorithm
// 4, stopping op[3] still leaves op[2]. Modulators do not decide it, so stopping or muting them
// alone leaves the patch sounding.
INSTANTIATE_TEST_SUITE_P(
    Families, SilentPatches,
    ::testing::Values(
        SilenceCase{"opn_sounds", [] { return opnAlg(4); }, false},
        SilenceCase{"opn_every_ar_0", [] { FmPatch p = opnAlg(4); for (auto& o : p.op) o.ar = 0; return p; }, true},
        // alg 4: the carriers are operators 2 and 4 (op[2], op[3]).
        SilenceCase{"opn_carriers_ar_0", [] { FmPatch p = opnAlg(4); p.op[2].ar = p.op[3].ar = 0; return p; }, true},
        SilenceCase{"opn_one_carrier_ar_0", [] { FmPatch p = opnAlg(4); p.op[3].ar = 0; return p; }, false},
        SilenceCase{"opn_modulators_ar_0", [] { FmPatch p = opnAlg(4); p.op[0].ar = p.op[1].ar = 0; return p; },
                    false},
        SilenceCase{"opn_carriers_quietest", [] { FmPatch p = opnAlg(4); p.op[2].tl = p.op[3].tl = 127; return p; },
                    true},
        SilenceCase{"opm_every_ar_0",
                    [] { FmPatch p = opnAlg(7); p.family = Family::OPM; for (auto& o : p.op) o.ar = 0; return p; },
                    true},
        SilenceCase{"opl_sounds", [] { return opl(2, 0); }, false},
        SilenceCase{"opl_every_ar_0", [] { FmPatch p = opl(2, 0); p.op[0].ar = p.op[1].ar = 0; return p; }, true},
        SilenceCase{"opl_carrier_ar_0", [] { FmPatch p = opl(2, 0); p.op[1].ar = 0; return p; }, true},
        // cnt 1 (AM): both operators are heard.
        SilenceCase{"opl_am_one_ar_0", [] { FmPatch p = opl(2, 1); p.op[1].ar = 0; return p; }, false},
        SilenceCase{"opl4op_carrier_ar_0", [] { FmPatch p = opl(4, 0); p.op[3].ar = 0; return p; }, true},
        SilenceCase{"opl_carrier_quietest", [] { FmPatch p = opl(2, 0); p.op[1].tl = 63; return p; }, true},
        SilenceCase{"opll_sounds", opll, false},
        SilenceCase{"opll_every_ar_0", [] { FmPatch p = opll(); p.op[0].ar = p.op[1].ar = 0; return p; }, true},
        SilenceCase{"opll_carrier_ar_0", [] { FmPatch p = opll(); p.op[1].ar = 0; return p; }, true},
        SilenceCase{"opll_modulator_quietest", [] { FmPatch p = opll(); p.op[0].tl = 63; return p; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tonecap::test
