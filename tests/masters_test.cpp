// Grouping captured entries into instruments and choosing their masters.
#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "opn/masters.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

std::vector<int32_t> groups(const std::vector<ins_t>& list) {
  std::vector<int32_t> g;
  for (const auto& e : list) g.push_back(e.group);
  return g;
}

ins_t base(uint8_t alg) {
  ins_t p = samplePatch(42);
  p.alg = alg;
  return p;
}

TEST(Masters, EmptyListReturnsZeroAndPrintsNothing) {
  LogCapture log;
  std::vector<ins_t> list;
  EXPECT_EQ(selectMasters(list, false), 0u);
  EXPECT_EQ(log.text, "");
}

TEST(Masters, LoudestCarrierVersionIsTheMasterFirstOneWinsATie) {
  std::vector<ins_t> list(3, base(0));
  list[0].op[3].tl = 20;
  list[1].op[3].tl = 10;
  list[2].op[3].tl = 10;
  EXPECT_EQ(loudness(list[1]), 117u);
  EXPECT_EQ(selectMasters(list, false), 1u);
  EXPECT_EQ(groups(list), (std::vector<int32_t>{-1, 0, -1}));
}

// Pairs of entries that differ in one place, and how many groups they make
// in normal and in extended mode.
struct PairCase {
  const char* name;
  void (*change)(ins_t&);
  uint8_t alg;
  uint32_t normalGroups;
  uint32_t extendedGroups;
};

class PairGrouping : public ::testing::TestWithParam<PairCase> {};

TEST_P(PairGrouping, Groups) {
  const PairCase& c = GetParam();
  std::vector<ins_t> list(2, base(c.alg));
  for (auto& o : list[0].op) o.tl = 30;  // every entry audible
  list[1] = list[0];
  c.change(list[1]);
  std::vector<ins_t> copy = list;
  EXPECT_EQ(selectMasters(list, false), c.normalGroups) << c.name;
  EXPECT_EQ(selectMasters(copy, true), c.extendedGroups) << c.name;
  EXPECT_EQ(samePreset(list[0], list[1], false), c.normalGroups == 1) << c.name;
  EXPECT_EQ(samePreset(list[0], list[1], true), c.extendedGroups == 1) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, PairGrouping,
    ::testing::Values(
        PairCase{"modulator_tl", [](ins_t& p) { p.op[0].tl = 40; }, 0, 2, 2},
        PairCase{"alg4_op2_is_a_carrier", [](ins_t& p) { p.op[2].tl = 40; }, 4, 1, 1},
        PairCase{"alg3_op2_is_a_modulator", [](ins_t& p) { p.op[2].tl = 40; }, 3, 2, 2},
        PairCase{"alg7_all_carriers", [](ins_t& p) { for (auto& o : p.op) o.tl = 50; }, 7, 1, 1},
        PairCase{"am", [](ins_t& p) { p.op[1].am ^= 1; }, 2, 1, 2},
        PairCase{"ams", [](ins_t& p) { p.ams = (p.ams + 1) & 3; }, 2, 1, 2},
        PairCase{"fms", [](ins_t& p) { p.fms = (p.fms + 1) & 7; }, 2, 1, 2},
        PairCase{"fb", [](ins_t& p) { p.fb = (p.fb + 1) & 7; }, 2, 2, 2},
        PairCase{"alg", [](ins_t& p) { p.alg = 1; }, 2, 2, 2},
        PairCase{"ar", [](ins_t& p) { p.op[3].ar ^= 1; }, 2, 2, 2},
        PairCase{"d1r", [](ins_t& p) { p.op[3].d1r ^= 1; }, 2, 2, 2},
        PairCase{"d2r", [](ins_t& p) { p.op[3].d2r ^= 1; }, 2, 2, 2},
        PairCase{"rr", [](ins_t& p) { p.op[3].rr ^= 1; }, 2, 2, 2},
        PairCase{"d1l", [](ins_t& p) { p.op[3].d1l ^= 1; }, 2, 2, 2},
        PairCase{"mul", [](ins_t& p) { p.op[3].mul ^= 1; }, 2, 2, 2},
        PairCase{"dt", [](ins_t& p) { p.op[3].dt ^= 1; }, 2, 2, 2},
        PairCase{"ssg_eg", [](ins_t& p) { p.op[3].ssg_eg ^= 1; }, 2, 2, 2},
        PairCase{"rs", [](ins_t& p) { p.op[3].rs ^= 1; }, 2, 2, 2},
        PairCase{"bookkeeping_only", [](ins_t& p) { p.file_id = 9; p.op[0].dt_signed = 3; }, 2, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Masters, SilentGroupKeepsItsNumberAndPrintsTheNotice) {
  LogCapture log;
  std::vector<ins_t> list;
  for (unsigned i = 0; i < 4; ++i) list.push_back(samplePatch(100 + i));
  for (auto& e : list) e.alg = 7;
  for (auto& o : list[2].op) o.tl = 127;  // group 2 has every carrier silent
  list.push_back(list[2]);
  EXPECT_EQ(selectMasters(list, false), 4u);
  EXPECT_EQ(log.text, "No master presets found for #2 :(\n");
  EXPECT_EQ(groups(list), (std::vector<int32_t>{0, 1, -1, 3, -1}));
  EXPECT_EQ(mastersInGroupOrder(list), (std::vector<uint32_t>{0, 1, 3}));
}

// The grouping by key must equal the pairwise walk over the list (every
// group's first entry compared with every later entry), on lists full of
// near-duplicates.
std::vector<int32_t> pairwiseReference(std::vector<ins_t> list, bool extended) {
  for (auto& e : list) e.group = -1;
  int32_t n = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].group != -1) continue;
    list[i].group = n;
    for (size_t j = 0; j < list.size(); ++j)
      if (j != i && samePreset(list[i], list[j], extended)) list[j].group = n;
    ++n;
  }
  for (int32_t g = 0; g < n; ++g) {
    int64_t kept = -1;
    unsigned best = 0;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].group == g && loudness(list[i]) > best) best = loudness(list[i]), kept = static_cast<int64_t>(i);
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].group == g && static_cast<int64_t>(i) != kept) list[i].group = -1;
  }
  return groups(list);
}

TEST(Masters, AgreesWithThePairwiseWalkAndIsRepeatable) {
  LogCapture log;
  std::vector<ins_t> list;
  for (unsigned i = 0; i < 600; ++i) {
    ins_t p = samplePatch(i % 40);
    p.op[3].tl = static_cast<uint8_t>((i * 37) % 128);  // a carrier in every algorithm
    if (i % 3 == 0) p.ams = static_cast<uint8_t>(i % 4);
    if (i % 5 == 0) p.op[0].am ^= 1;
    list.push_back(p);
  }
  for (bool extended : {false, true}) {
    std::vector<ins_t> a = list;
    selectMasters(a, extended);
    EXPECT_EQ(groups(a), pairwiseReference(list, extended)) << extended;
    std::vector<ins_t> again = a;
    selectMasters(again, extended);
    EXPECT_EQ(groups(again), groups(a));
  }
}

}  // namespace
}  // namespace tonecap::test
