// The masters a front end lists before a dump, and a dump that leaves some
// of them out.
#include <gtest/gtest.h>

#include <set>

#include "batch/dump.hpp"
#include "batch/master_list.hpp"
#include "batch/run.hpp"
#include "fm/family.hpp"
#include "log_capture.hpp"
#include "presets/gyb.hpp"
#include "recording_frontend.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

namespace fs = std::filesystem;

FmPatch softer(FmPatch p) {
  for (unsigned s = 0; s < 4; ++s)
    if (traits(p.family).carriers(p) >> s & 1) p.op[s].tl = 120;
  return p;
}

// Two files: one.vgm plays a (soft, then loud), b, and b's LFO variant;
// two.vgm plays c and a again.
struct TwoSongs {
  TempDir dir;
  RunState processor;
  FmPatch a = samplePatch(1), b = samplePatch(2), c = samplePatch(3), bVibrato = b;
  TwoSongs() {
    bVibrato.fms = uint8_t((b.fms + 1) & 7);
    const std::string one = dir.write("one.vgm", VgmBuilder().patch(0, softer(a)).keyOn(0).patch(0, a).keyOn(0)
                                                     .patch(1, b).keyOn(1).patch(1, bVibrato).keyOn(1).end().build());
    const std::string two = dir.write("two.vgm", VgmBuilder().patch(0, c).keyOn(0).patch(0, a).keyOn(0).end().build());
    RecordingFrontend frontend;
    LogCapture quiet;
    processFiles(processor, {one, two}, frontend, "Tonecap");
  }
  const std::vector<CapturedPatch>& list() const { return processor.instruments.items(); }
};

TEST(MasterList, ListsWhatTheDumpWritesInItsOrder) {
  TwoSongs run;
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended);
    Settings settings;
    settings.extendedComparison = extended;
    const std::vector<MasterRow> rows = listMasters(run.list(), run.processor.files, settings, false);
    LogCapture quiet;
    DumpOptions dryRun;
    dryRun.dryRun = true;
    const DumpSummary dumped = dump(run.processor.instruments, run.processor.files, settings, dryRun);
    ASSERT_EQ(rows.size(), dumped.masters.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].index, dumped.masters[i].index);
      EXPECT_EQ(rows[i].group, dumped.masters[i].group);
      EXPECT_EQ(rows[i].source, dumped.masters[i].source);
      EXPECT_EQ(rows[i].loudness, dumped.masters[i].loudness);
      EXPECT_EQ(rows[i].master, run.list()[rows[i].index]);
    }
  }
  // Normal comparison: a (two captures, the loud one the master), b with its
  // LFO variant, c; the extended one keeps the variant apart.
  Settings normal, extended;
  extended.extendedComparison = true;
  const std::vector<MasterRow> rows = listMasters(run.list(), run.processor.files, normal, false);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].variants, 2u);
  EXPECT_EQ(rows[0].master.patch, run.a);
  EXPECT_EQ(rows[1].variants, 2u);
  EXPECT_EQ(rows[2].variants, 1u);
  EXPECT_EQ(rows[2].source, run.processor.files[1]);
  EXPECT_EQ(listMasters(run.list(), run.processor.files, extended, false).size(), 4u);
  // The counts: the captured patches (soft a, a, b, its variant, c), the
  // groups and those without a master.
  MasterCounts counts;
  listMasters(run.list(), run.processor.files, normal, false, &counts);
  EXPECT_EQ(counts.captured, 5u);
  EXPECT_EQ(counts.groups, 3u);
  EXPECT_EQ(counts.silentGroups, 0u);
  // The run's list is untouched and nothing was printed.
  LogCapture log;
  const std::vector<CapturedPatch> before = run.list();
  listMasters(run.list(), run.processor.files, normal, true);
  EXPECT_EQ(run.list(), before);
  EXPECT_TRUE(log.text.empty());
}

std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A group whose every patch is silent has no master: it is counted as a
// group, and as silent.
TEST(MasterList, SilentGroupsAreCountedApart) {
  TempDir dir;
  FmPatch silent = samplePatch(4);
  for (unsigned s = 0; s < 4; ++s) silent.op[s].tl = 127;
  const std::string song =
      dir.write("song.vgm", VgmBuilder().patch(0, samplePatch(5)).keyOn(0).patch(1, silent).keyOn(1).end().build());
  RunState processor;
  RecordingFrontend frontend;
  LogCapture quiet;
  processFiles(processor, {song}, frontend, "Tonecap");
  MasterCounts counts;
  EXPECT_EQ(listMasters(processor.instruments.items(), processor.files, Settings{}, false, &counts).size(), 1u);
  EXPECT_EQ(counts.captured, 2u);
  EXPECT_EQ(counts.groups, 2u);
  EXPECT_EQ(counts.silentGroups, 1u);
}

TEST(MasterList, ExcludedMastersLeaveNoFileAndNoBankEntry) {
  TwoSongs run;
  Settings settings;
  settings.formatFlags[GYB] = true;
  const std::vector<MasterRow> rows = listMasters(run.list(), run.processor.files, settings, false);
  ASSERT_EQ(rows.size(), 3u);

  TempDir all, some;
  auto into = [](const TempDir& dir, std::set<uint32_t> excluded) {
    DumpOptions o;
    o.outDir = dir.str();
    o.bankTime = 1;
    o.excluded = std::move(excluded);
    return o;
  };
  LogCapture log;
  const DumpSummary full = dump(run.processor.instruments, run.processor.files, settings, into(all, {}));
  const std::string fullLog = log.text;
  log.text.clear();
  const DumpSummary part = dump(run.processor.instruments, run.processor.files, settings, into(some, {rows[1].index}));

  std::set<std::string> expected = filesIn(all.path());
  for (const char* ext : {".vgi", ".tfi", ".tyi", ".eif", ".dmp", ".y12"}) EXPECT_EQ(expected.erase("one_1" + std::string(ext)), 1u);
  EXPECT_EQ(filesIn(some.path()), expected);
  EXPECT_EQ(full.mastersExcluded, 0u);
  EXPECT_EQ(part.mastersExcluded, 1u);
  EXPECT_EQ(part.mastersWritten[0], 2u);
  EXPECT_EQ(fullLog.find("left out"), std::string::npos);
  EXPECT_NE(log.text.find("OK: 1 unchecked instrument(s) left out\n"), std::string::npos);
  EXPECT_EQ(log.text.find("one_1"), std::string::npos);
  // The bank holds the two masters kept; everything else is as in the full dump.
  const std::vector<uint8_t> bankAll = readFile(all.path() / "bank-1.gyb"), bankSome = readFile(some.path() / "bank-1.gyb");
  EXPECT_LT(bankSome.size(), bankAll.size());
  EXPECT_EQ(readFile(some.path() / "two_2.vgi"), readFile(all.path() / "two_2.vgi"));
}

TEST(MasterList, CancelledDumpStopsBetweenMastersAndWritesNoBank) {
  TwoSongs run;
  Settings settings;
  settings.formatFlags[GYB] = true;
  TempDir out;
  DumpOptions options;
  options.outDir = out.str();
  std::vector<std::pair<size_t, size_t>> calls;
  options.progress = [&calls](size_t handled, size_t total) {
    calls.emplace_back(handled, total);
    return handled < 1;  // the first master only
  };
  LogCapture log;
  const DumpSummary s = dump(run.processor.instruments, run.processor.files, settings, options);
  EXPECT_TRUE(s.cancelled);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(calls, (std::vector<std::pair<size_t, size_t>>{{0, 3}, {1, 3}}));
  std::set<std::string> expected;
  for (const char* ext : {".vgi", ".tfi", ".tyi", ".eif", ".dmp", ".y12"}) expected.insert("one_0" + std::string(ext));
  EXPECT_EQ(filesIn(out.path()), expected);  // whole files of the first master; no bank
  EXPECT_NE(log.text.find("ERR: Dump cancelled after 1 of 3 master(s); no bank written\n"), std::string::npos);
}

}  // namespace
}  // namespace tonecap::test
