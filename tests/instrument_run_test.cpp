// Instrument files and banks as inputs of a run: read where logs are
// walked, kept with their provenance, converted as they are by the dump, or
// merged into the masters with the logs' instruments.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "batch/dump.hpp"
#include "batch/instrument_input.hpp"
#include "batch/run.hpp"
#include "log_capture.hpp"
#include "presets/format.hpp"
#include "presets/presets.hpp"
#include "recording_frontend.hpp"
#include "vgm_builder.hpp"
#include "worked_patch.hpp"

namespace tonecap::test {
namespace {

namespace fs = std::filesystem;

Settings only(std::initializer_list<Format> formats) {
  Settings s;
  s.formatFlags.fill(false);
  for (Format f : formats) s.formatFlags[f] = true;
  s.chips.setAll();
  return s;
}

std::vector<uint8_t> bank(Format f, const std::vector<CapturedPatch>& patches, const std::vector<std::string>& names) {
  std::vector<NamedPatch> named;
  for (size_t i = 0; i < patches.size(); ++i) named.push_back({&patches[i], names[i]});
  return formatSpec(f).bankBytes(named);
}

// An OPN patch whose SSG-EG modes are on or 0: the chip plays the shape
// bits only with the enable bit, and BambooTracker's files keep no more.
FmPatch opn(unsigned seed) {
  FmPatch p = samplePatch(seed);
  p.family = Family::OPN;
  for (FmOperator& o : p.op)
    if (!(o.ssg_eg & 8)) o.ssg_eg = 0;
  return p;
}

struct Fixture {
  TempDir dir;
  RunState run;
  RecordingFrontend frontend;
  RunReport report;
  std::string log;
  void process(const std::vector<std::string>& paths) {
    LogCapture capture;
    RunOptions options;
    options.chips.setAll();
    report = processFiles(run, paths, frontend, "Tonecap", options);
    log = capture.text;
  }
};

TEST(InstrumentRun, FilesOfAFolderAreReadWithTheirProvenanceBesideTheLogs) {
  Fixture f;
  const CapturedPatch a = captured(opn(1), 0, {ChipType::YM2608, 0}), b = captured(opn(2), 0, {ChipType::YM2608, 0});
  f.dir.write("in/a_song.vgm", VgmBuilder().patch(0, opn(3)).keyOn(0).end().build());
  f.dir.write("in/b_bank.WOPN", bank(WOPN, {a, b}, {"Lead", "Bass"}));
  f.dir.write("in/c_broken.tfi", std::vector<uint8_t>(10, 0));
  f.dir.write("in/d_notes.txt", {'x'});
  f.process({f.dir.str() + "/in"});

  ASSERT_EQ(f.run.files.size(), 3u);  // the .txt is not taken
  EXPECT_EQ(f.run.instruments.size(), 1u);  // the log's patch alone
  ASSERT_EQ(f.run.instrumentFiles.size(), 1u);
  const InstrumentFile& file = f.run.instrumentFiles[0];
  EXPECT_EQ(file.fileId, 1u);
  EXPECT_EQ(file.format, "wopn");
  ASSERT_EQ(file.entries.size(), 2u);
  EXPECT_EQ(file.entries[1].name, "Bass");
  EXPECT_EQ(file.entries[1].entry, 1u);
  EXPECT_EQ(file.entries[1].record.patch, b.patch);
  EXPECT_EQ(file.entries[1].record.fileId, 1u);
  EXPECT_EQ(file.entries[1].record.chip.type, ChipType::YM2608);
  EXPECT_EQ(file.entries[1].record.keyOns, 0u);
  EXPECT_NE(f.log.find("(WOPN bank v2, YM2608: 2 instruments)"), std::string::npos) << f.log;
  // The damaged file is named with why.
  ASSERT_EQ(f.report.problems.size(), 1u);
  EXPECT_EQ(f.report.problems[0].reason, "TFI instrument: size 10, not 42");
}

// A bank stays a bank, entry for entry with its names; a single-instrument
// format takes one file per entry, <bank>_<entry>_<name>.
TEST(InstrumentRun, ConversionKeepsTheBankAsItIs) {
  Fixture f;
  const std::vector<CapturedPatch> patches = {captured(opn(1)), captured(opn(2)), captured(opn(3))};
  const std::string source = f.dir.write("gm.wopn", bank(WOPN, patches, {"Piano", "Bass/Low", ""}));
  f.process({source});
  DumpOptions options;
  options.outDir = f.dir.str() + "/out";
  fs::create_directories(options.outDir.value());
  options.instrumentFiles = f.run.instrumentFiles;
  LogCapture quiet;
  const DumpSummary s = dump(f.run.instruments, f.run.files, only({BTB, VGI}), options);
  EXPECT_TRUE(s.ok());
  EXPECT_EQ(listing(*options.outDir),
            (std::set<std::string>{"gm.btb", "gm_0_Piano.vgi", "gm_1_Bass_Low.vgi", "gm_2.vgi"}));
  const ReadResult back = findInputFormat("btb")->read(readFile(*options.outDir + "/gm.btb"));
  ASSERT_EQ(back.entries.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(back.entries[i].patch, patches[i].patch);
  EXPECT_EQ(back.entries[1].name, "Bass/Low");
  ASSERT_EQ(s.converted.size(), 4u);
  const auto btb = std::find_if(s.converted.begin(), s.converted.end(),
                                [](const DumpSummary::Converted& c) { return c.format == BTB; });
  ASSERT_NE(btb, s.converted.end());
  EXPECT_EQ(btb->entries, (std::vector<uint32_t>{0, 1, 2}));
}

// What a conversion across families loses is said per entry; what a format
// cannot take at all is said too.
TEST(InstrumentRun, LossyConversionsAreSaidPerEntry) {
  Fixture f;
  FmPatch opm = opn(4);
  opm.family = Family::OPM;
  opm.op[1].dt2 = 2;
  FmPatch four;
  four.family = Family::OPL;
  four.ops = 4;
  four.alg = 3;
  for (FmOperator& o : four.op) o = FmOperator{.mul = 1, .tl = 10, .ar = 15, .d1r = 5, .d1l = 3, .rr = 7};
  FmPatch opll = four;
  opll.family = Family::OPLL;
  opll.ops = 2, opll.alg = 0;
  opll.op[2] = opll.op[3] = FmOperator{};
  const std::string a = f.dir.write("lead.opm", opmBytes(captured(opm), "Lead"));
  const std::string b = f.dir.write("brass.opli", opliBytes(captured(four), "Brass"));
  const std::string c = f.dir.write("flute.fui", fuiOpllBytes(captured(opll), "Flute"));
  f.process({a, b, c});
  ASSERT_EQ(f.run.instrumentFiles.size(), 3u);
  DumpOptions options;
  options.outDir = f.dir.str() + "/out";
  fs::create_directories(options.outDir.value());
  options.instrumentFiles = f.run.instrumentFiles;
  LogCapture log;
  const DumpSummary s = dump(f.run.instruments, f.run.files, only({WOPN, SBI}), options);
  const std::string text = log.text;
  EXPECT_NE(text.find("entry 0 (Lead) in WOPN: OPM patch as OPN, its DT2 dropped"), std::string::npos) << text;
  EXPECT_NE(text.find("entry 0 (Brass) in SBI: four operators: the first channel's two kept"), std::string::npos);
  EXPECT_NE(text.find("entry 0 (Flute) in SBI: OPLL patch as its nearest OPL2 patch"), std::string::npos);
  EXPECT_EQ(listing(*options.outDir),
            (std::set<std::string>{"lead.wopn", "brass_0_Brass.sbi", "flute_0_Flute.sbi"}));
  const ReadResult wopn = findInputFormat("wopn")->read(readFile(*options.outDir + "/lead.wopn"));
  ASSERT_EQ(wopn.entries.size(), 1u);
  EXPECT_EQ(wopn.entries[0].patch.op[1].dt2, 0);
  EXPECT_EQ(wopn.entries[0].patch.op[1].tl, opm.op[1].tl);
}

// --merge: the entries go through the masters with the logs' patches;
// duplicates across files and logs collapse to the loudest.
TEST(InstrumentRun, MergedEntriesMeetTheLogsMasters) {
  Fixture f;
  FmPatch soft = opn(5);
  soft.alg = 7;  // every operator a carrier
  for (FmOperator& o : soft.op) o.tl = 40;
  FmPatch loud = soft;
  for (FmOperator& o : loud.op) o.tl = 0;
  const std::string log = f.dir.write("song.vgm", VgmBuilder().patch(0, soft).keyOn(0).end().build());
  const std::string file = f.dir.write("loud.vgi", vgiBytes(loud));
  f.process({log, file});
  const InstrumentList merged = mergedInstruments(f.run.instruments, f.run.instrumentFiles);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[1].fileId, 1u);
  DumpOptions options;
  options.dryRun = true;
  LogCapture quiet;
  const DumpSummary s = dump(merged, f.run.files, only({VGI}), options);
  ASSERT_EQ(s.masters.size(), 1u);
  EXPECT_EQ(s.masters[0].index, 1u);  // the file's louder entry
  EXPECT_EQ(s.masters[0].source, file);
}

}  // namespace
}  // namespace tonecap::test
