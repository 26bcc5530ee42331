// The dump run: masters written beside their sources, the bank, the log.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "batch/dump.hpp"
#include "batch/run.hpp"
#include "fm/family.hpp"
#include "log_capture.hpp"
#include "worked_patch.hpp"
#include "presets/format.hpp"
#include "presets/presets.hpp"
#include "util/fileio.hpp"
#include "recording_frontend.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

namespace fs = std::filesystem;

// Walks the whole tree under `dir` and gives each regular file's path relative to it, so one
// comparison with an expected set catches a missing file and a stray one alike. Folders are left
// out: an empty one, or one standing at a preset's path, does not show in the result.
std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) names.insert(fs::relative(e.path(), dir).string());
  return names;
}

// A scratch folder that is also the working directory while it lives, so
// that bank files land inside it.
struct WorkDir : TempDir {
  // Holds the old working directory, taken after the TempDir base is built and before the
  // constructor's body moves into the new folder.
  fs::path previous = fs::current_path();
  WorkDir() { fs::current_path(path()); }
  // Runs before the TempDir base is destroyed, so the process has already left the scratch folder
  // by then.
  ~WorkDir() { fs::current_path(previous); }
};

// What a dump test starts from: captures made by a real run over files written to `dir`. The
// folder is the first member, so it is destroyed last and stays the working directory while the
// others live.
struct Fixture {
  WorkDir dir;
  RunState processor;
  RecordingFrontend frontend;
  // Adds the captures of `paths`, files or folders, to `processor` with the default run options.
  // The run's own log goes to `quiet`, which ends on return, so a LogCapture made afterwards holds
  // the dump's lines alone.
  void run(const std::vector<std::string>& paths) {
    LogCapture quiet;
    processFiles(processor, paths, frontend, "Tonecap");
  }
};

// Default settings with just the listed formats on. The flags are cleared first because the
// defaults already turn six formats on; an empty list leaves none, and the chip choice stays as it
// was.
Settings only(std::initializer_list<Format> formats) {
  Settings s;
  s.formatFlags.fill(false);
  for (Format f : formats) s.formatFlags[f] = true;
  return s;
}

// Follows two songs from capture to files. Patches that differ in carrier level alone share a
// group, each group gives one master, and the group's number becomes the suffix of the file name,
// counted on across the sources: song_0, song_1, other_2.
TEST(Dump, MastersLandBesideTheirSourcesInEveryDefaultFormat) {
  Fixture f;
  FmPatch a = samplePatch(1), b = samplePatch(2), c = samplePatch(3);
  FmPatch aSoft = a;
  // Bit s of the mask marks slot s as a carrier. Raising only those levels to 126 makes a nearly
  // silent copy of `a` with the same timbre, so both fall into group 0 and the louder has to win.
  for (unsigned s = 0; s < 4; ++s)
    if (traits(a.family).carriers(a) >> s & 1) aSoft.op[s].tl = 126;
  std::string one = f.dir.write("one/song.vgm", VgmBuilder().patch(0, aSoft).keyOn(0).patch(0, a).keyOn(0)
                                                    .patch(1, b).keyOn(1).end().build());
  // A gzipped log with a new patch and then `a` again. The repeat must add neither an instrument
  // nor a second master beside this file.
  std::string two = f.dir.write("two/other.vgz", gzip(VgmBuilder().patch(0, c).keyOn(0).patch(0, a).keyOn(0).end().build()));
  f.run({f.dir.str() + "/one", f.dir.str() + "/two"});
  // Five key-ons give four entries, as the second file's `a` matches one already held.
  ASSERT_EQ(f.processor.instruments.size(), 4u);  // aSoft, a, b, c

  LogCapture log;
  DumpSummary s = dump(f.processor.instruments, f.processor.files, Settings{});
  const std::string base1 = f.dir.str() + "/one/song", base2 = f.dir.str() + "/two/other";
  EXPECT_EQ(log.text, "OK: 3 OPN instrument(s) were found\n"
                      "OK: Added '" + base1 + "_0' to bank\n"
                      "OK: Added '" + base1 + "_1' to bank\n"
                      "OK: Added '" + base2 + "_2' to bank\n");
  EXPECT_EQ(s.log, log.text);
  EXPECT_TRUE(s.ok());
  // Index 0 counts the OPN masters; index 1 counts the OPM ones.
  EXPECT_EQ(s.mastersWritten[0], 3u);
  // Three masters in six default formats make 18 files, and the two sources make 20. No bank is
  // among them, as the default settings leave the bank formats off.
  std::set<std::string> expected;
  for (const char* stem : {"one/song_0", "one/song_1", "two/other_2"})
    for (const char* ext : {".vgi", ".tfi", ".tyi", ".eif", ".dmp", ".y12"}) expected.insert(std::string(stem) + ext);
  expected.insert({"one/song.vgm", "two/other.vgz"});
  EXPECT_EQ(filesIn(f.dir.path()), expected);
  // The master of group 0 is the louder capture of a, not the first.
  EXPECT_EQ(readFile(base1 + "_0.vgi"), vgiBytes(a));
  EXPECT_EQ(readFile(base2 + "_2.dmp"), dmpBytes(c));
}

TEST(Dump, NothingCapturedPrintsTheCountOnly) {
  Fixture f;
  f.run({f.dir.write("quiet.vgm", VgmBuilder().end().build())});
  LogCapture log;
  DumpSummary s = dump(f.processor.instruments, f.processor.files, only({GYB}));
  EXPECT_EQ(log.text, "OK: 0 OPN instrument(s) were found\n");
  // The bank format is on, but without a master no bank is made, and its path stays empty.
  EXPECT_TRUE(s.banks[GYB].empty());
  EXPECT_EQ(filesIn(f.dir.path()), std::set<std::string>{"quiet.vgm"});
}

TEST(Dump, FormatsOffAndOnlyTheBank) {
  Fixture f;
  std::string song = f.dir.write("song.vgm", VgmBuilder().patch(0, samplePatch(1)).keyOn(0).patch(1, samplePatch(2))
                                                 .keyOn(1).end().build());
  f.run({song});
  {
    LogCapture log;
    dump(f.processor.instruments, f.processor.files, only({}));
    EXPECT_EQ(log.messages.size(), 3u);  // the count and two "Added" lines
    EXPECT_EQ(filesIn(f.dir.path()), std::set<std::string>{"song.vgm"});
  }
  // A fixed time makes the bank's name predictable. With no output folder set, the bank lands in
  // the working directory, which the fixture has moved into the scratch folder.
  DumpOptions at;
  at.bankTime = 1700000000;
  DumpSummary s = dump(f.processor.instruments, f.processor.files, only({GYB}), at);
  EXPECT_EQ(s.banks[GYB], "bank-1700000000.gyb");
  EXPECT_EQ(filesIn(f.dir.path()), (std::set<std::string>{"song.vgm", "bank-1700000000.gyb"}));
  std::vector<uint8_t> bank = readFile(f.dir.path() / "bank-1700000000.gyb");
  ASSERT_GT(bank.size(), 0x106u + 64);
  // This byte holds the number of instruments: 2 here, and 1 in the bank of a single master
  // further down.
  EXPECT_EQ(bank[3], 2);
  const size_t names = 0x106 + 64;
  // A name is stored as a length byte and then its characters: 6 for the six of "song_0", so seven
  // bytes are compared.
  EXPECT_EQ(std::string(bank.begin() + names, bank.begin() + names + 7), "\x06song_0");
}

TEST(Dump, OutOfBoundsFileIdIsSkipped) {
  LogCapture log;
  InstrumentList y;
  y.capture(captured(samplePatch(1), 0));
  // File id 5 with a list of one file: the only valid id is 0. This instrument is still counted in
  // the log's total, but it has no source path to take a name from, so it is skipped and the
  // summary is no longer ok.
  y.capture(captured(samplePatch(2), 5));
  TempDir dir;
  std::vector<std::string> files = {dir.str() + "/a.vgm"};
  DumpSummary s = dump(y, files, only({VGI}));
  EXPECT_EQ(log.text, "OK: 2 OPN instrument(s) were found\n"
                      "OK: Added '" + dir.str() + "/a_0' to bank\n"
                      "File ID 5 is out of bounds (1), skipping...\n");
  EXPECT_EQ(s.mastersSkipped, 1u);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.masters.size(), 1u);
}

TEST(Dump, WriteFailuresAreReportedAndCounted) {
  Fixture f;
  std::string song = f.dir.write("gone/song.vgm", VgmBuilder().patch(0, samplePatch(1)).keyOn(0).end().build());
  // The captures are held in memory from here on, so the source folder can be removed before the
  // dump.
  f.run({song});
  fs::remove_all(f.dir.path() / "gone");  // the source folder vanished: nothing can be opened there
  LogCapture log;
  DumpOptions bankInMissingFolder;
  bankInMissingFolder.outDir = f.dir.str() + "/missing";
  bankInMissingFolder.bankTime = 42;
  DumpSummary s = dump(f.processor.instruments, f.processor.files, Settings{});
  // One master in six default formats, each failing by itself: the first failure does not stop the
  // rest.
  EXPECT_EQ(s.writeFailures, 6u);  // every default format
  EXPECT_NE(log.text.find("ERR: Can't save file '" + f.dir.str() + "/gone/song_0'\n"), std::string::npos);
  // Each failed file, with its format and the system's reason.
  ASSERT_EQ(s.failures.size(), 6u);
  EXPECT_EQ(writeFailureText(s.failures[0]),
            f.dir.str() + "/gone/song_0.vgi: VGI file not written: No such file or directory");
  // Failures are listed in the order of the formats, from VGI at 0 to Y12 at 5.
  EXPECT_EQ(s.failures[5].format, Y12);
  Settings withBank;
  withBank.formatFlags[GYB] = true;
  DumpSummary t = dump(f.processor.instruments, f.processor.files, withBank, bankInMissingFolder);
  // The six presets fail again, now in the missing output folder, and the bank makes seven. It is
  // tried after the presets, so its failure is the last entry, at index 6.
  EXPECT_EQ(t.writeFailures, 7u);
  EXPECT_NE(t.log.find("ERR: Can't save Genesis YM2612 Bank file '" + f.dir.str() + "/missing/bank-42' of size 1\n"),
            std::string::npos);
  ASSERT_EQ(t.failures.size(), 7u);
  EXPECT_EQ(writeFailureText(t.failures[6]),
            f.dir.str() + "/missing/bank-42.gyb: GYB file not written: No such file or directory");
}

// TYI stands between two formats that can be written, so finding both the VGI and the DMP file
// shows that the dump goes on after a failure.
TEST(Dump, PartialFailureNamesEachFailedFile) {
  Fixture f;
  std::string song = f.dir.write("song.vgm", VgmBuilder().patch(0, samplePatch(1)).keyOn(0).end().build());
  f.run({song});
  fs::create_directories(f.dir.path() / "song_0.tyi");  // a folder where the TYI file should go
  LogCapture log;
  DumpSummary s = dump(f.processor.instruments, f.processor.files, only({VGI, TYI, DMP}));
  EXPECT_EQ(log.text, "OK: 1 OPN instrument(s) were found\n"
                      "OK: Added '" + f.dir.str() + "/song_0' to bank\n"
                      "ERR: Can't save file '" + f.dir.str() + "/song_0.tyi'\n");
  EXPECT_EQ(s.writeFailures, 1u);
  ASSERT_EQ(s.failures.size(), 1u);
  EXPECT_EQ(writeFailureText(s.failures[0]), f.dir.str() + "/song_0.tyi: TYI file not written: Is a directory");
  EXPECT_FALSE(s.ok());
  EXPECT_TRUE(fs::exists(f.dir.path() / "song_0.vgi"));
  EXPECT_TRUE(fs::exists(f.dir.path() / "song_0.dmp"));
}

// Both sources are called song.vgm, and in one output folder their presets would collide by stem
// alone. The group number keeps them apart, as song_0 and song_1.
TEST(Dump, OutDirNamesPresetsByTheirBankName) {
  Fixture f;
  std::string a = f.dir.write("x/song.vgm", VgmBuilder().patch(0, samplePatch(1)).keyOn(0).end().build());
  std::string b = f.dir.write("y/song.vgm", VgmBuilder().patch(0, samplePatch(2)).keyOn(0).end().build());
  f.run({a, b});
  fs::create_directories(f.dir.path() / "out");
  DumpOptions o;
  o.outDir = f.dir.str() + "/out";
  o.bankTime = 7;
  DumpSummary s = dump(f.processor.instruments, f.processor.files, only({TFI, GYB}), o);
  EXPECT_TRUE(s.ok());
  EXPECT_EQ(filesIn(f.dir.path() / "out"), (std::set<std::string>{"song_0.tfi", "song_1.tfi", "bank-7.gyb"}));
}

// A link planted at a preset's path in the output folder is replaced, and
// the file it led to is never written.
TEST(Dump, PresetsReplaceALinkAtTheirPathNotItsTarget) {
  Fixture f;
  std::string song = f.dir.write("song.vgm", VgmBuilder().patch(0, samplePatch(1)).keyOn(0).end().build());
  f.run({song});
  const std::vector<uint8_t> victim = {'k', 'e', 'e', 'p'};
  f.dir.write("victim", victim);
  fs::create_directories(f.dir.path() / "out");
  // Link targets are resolved from the link's own folder, so "../victim" is the file just written
  // above `out`. The second link leads to nothing, and writing through it would create `nowhere`.
  fs::create_symlink("../victim", f.dir.path() / "out" / "song_0.vgi");
  fs::create_symlink("../nowhere", f.dir.path() / "out" / "song_0.tfi");
  DumpOptions o;
  o.outDir = f.dir.str() + "/out";
  LogCapture log;
  DumpSummary s = dump(f.processor.instruments, f.processor.files, only({VGI, TFI}), o);
  EXPECT_TRUE(s.ok());
  EXPECT_EQ(readFile(f.dir.path() / "victim"), victim);
  EXPECT_FALSE(fs::exists(f.dir.path() / "nowhere"));
  for (const char* name : {"song_0.vgi", "song_0.tfi"}) {
    // `symlink_status` looks at the entry itself. A plain check would follow a link left in place
    // to `victim` and pass.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f.dir.path() / "out" / name))) << name;
  }
  EXPECT_EQ(readFile(f.dir.path() / "out" / "song_0.vgi"), vgiBytes(f.processor.instruments.items()[0].patch));
}

// With every format on, a dry run still picks the masters and works out their base paths, but
// marks none as written and logs the count without any "Added" line.
TEST(Dump, DryRunWritesNothing) {
  Fixture f;
  std::string song = f.dir.write("song.vgm", VgmBuilder().patch(0, samplePatch(1)).keyOn(0).end().build());
  f.run({song});
  LogCapture log;
  DumpOptions o;
  o.dryRun = true;
  Settings all;
  all.formatFlags.fill(true);
  DumpSummary s = dump(f.processor.instruments, f.processor.files, all, o);
  ASSERT_EQ(s.masters.size(), 1u);
  EXPECT_EQ(s.masters[0].basePath, f.dir.str() + "/song_0");
  EXPECT_FALSE(s.masters[0].written);
  EXPECT_EQ(s.mastersWritten[0], 0u);
  EXPECT_EQ(filesIn(f.dir.path()), std::set<std::string>{"song.vgm"});
  EXPECT_EQ(log.text, "OK: 1 OPN instrument(s) were found\n");
}


namespace opm {

// Programs YM2151 channel c with `p` (slot s at register + 8*s + c) and keys it on.
VgmBuilder& play(VgmBuilder& v, unsigned c, const FmPatch& p) {
  // One VGM command for the chip: 0x54, the register, the value. The fields below are packed
  // without masks, so each must already fit its width or it would spill into its neighbour's bits.
  auto w = [&](unsigned reg, unsigned value) { v.raw({0x54, static_cast<uint8_t>(reg), static_cast<uint8_t>(value)}); };
  w(0x20 + c, 0xC0 | p.fb << 3 | p.alg);
  w(0x38 + c, p.fms << 4 | p.ams);
  for (unsigned s = 0; s < 4; ++s) {
    const FmOperator& o = p.op[s];
    // Slot 2 of channel 3 gives 8 * 2 + 3 = 19, so its level goes to register 0x60 + 19 = 0x73.
    const unsigned at = 8 * s + c;
    w(0x40 + at, o.dt << 4 | o.mul);
    w(0x60 + at, o.tl);
    w(0x80 + at, o.rs << 6 | o.ar);
    w(0xA0 + at, o.am << 7 | o.d1r);
    w(0xC0 + at, o.dt2 << 6 | o.d2r);
    w(0xE0 + at, o.d1l << 4 | o.rr);
  }
  // The key-on comes last, since the capture takes the registers as they stand at that moment.
  // 0x78 sets the bits of all four slots, and the channel fills the low three: channel 2 gives
  // 0x7A.
  w(0x08, 0x78 | c);
  return v;
}

// A sample patch turned into one the OPM can hold. SSG-EG is cleared because `play` has no
// register to send it to, and DT2 runs through all four of its values over the slots: seed 2 gives
// 2, 3, 0, 1.
FmPatch patch(unsigned seed) {
  FmPatch p = samplePatch(seed);
  p.family = Family::OPM;
  for (unsigned s = 0; s < 4; ++s) {
    p.op[s].ssg_eg = 0;
    p.op[s].dt2 = static_cast<uint8_t>((seed + s) & 3);
  }
  return p;
}

}  // namespace opm

// One song with an OPN patch and three OPM patches, the middle one silent. Each family numbers its
// groups from 0, and the silent group keeps its number without a master, so the files are opm0 and
// opm2.
TEST(Dump, OpmMastersHaveTheirOwnGroupsNamesAndFiles) {
  Fixture f;
  const FmPatch a = opm::patch(1), b = opm::patch(2);
  FmPatch silent = opm::patch(3);
  for (auto& o : silent.op) o.tl = 127;
  VgmBuilder v;
  v.patch(0, samplePatch(1)).keyOn(0);
  opm::play(v, 0, a);
  opm::play(v, 1, silent);
  opm::play(v, 2, b);
  v.raw({0x54, 0x18, 0x99});  // the LFO after the captures changes nothing
  const std::string song = f.dir.write("song.vgm", v.end().build());
  RunOptions run;
  // Adds the YM2151 to the default choice, which already covers the chip of the OPN patch.
  run.chips.set(ChipType::YM2151, true);
  {
    LogCapture quiet;
    processFiles(f.processor, {song}, f.frontend, "Tonecap", run);
  }
  ASSERT_EQ(f.processor.instruments.size(), 4u);

  Settings settings = only({VGI, OPM});
  // The dump is given the same chips as the run, because the choice also decides which families
  // get a count line in the log.
  settings.chips = run.chips;
  LogCapture log;
  DumpSummary s = dump(f.processor.instruments, f.processor.files, settings);
  const std::string base = f.dir.str() + "/song";
  EXPECT_EQ(log.text, "OK: 1 OPN instrument(s) were found\n"
                      "No master presets found for OPM #1 :(\n"
                      "OK: 3 OPM instrument(s) were found\n"
                      "OK: Added '" + base + "_0' to bank\n"
                      "OK: Saved '" + base + "_opm0.opm'\n"
                      "OK: Saved '" + base + "_opm2.opm'\n");
  EXPECT_EQ(filesIn(f.dir.path()),
            (std::set<std::string>{"song.vgm", "song_0.vgi", "song_opm0.opm", "song_opm2.opm"}));
  EXPECT_EQ(s.mastersWritten[0], 1u);
  EXPECT_EQ(s.mastersWritten[1], 2u);
  // Counts the silent group as well, hence 3 groups for 2 masters written.
  EXPECT_EQ(s.groups[1], 3u);

  // The voice text, read field by field in the published VOPM order.
  std::ifstream in(f.dir.path() / "song_opm2.opm");
  // Collects the numbers of each line under the label before its colon. Comment lines and blank
  // ones are skipped, and the "@:" line is taken apart by itself because it carries the voice's
  // number and name.
  std::map<std::string, std::vector<int>> lines;
  std::string name;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("//", 0) == 0 || line.empty()) continue;
    const size_t colon = line.find(':');
    std::istringstream fields(line.substr(colon + 1));
    if (line.rfind("@:", 0) == 0) {
      int number;
      fields >> number >> name;
      continue;
    }
    for (int x; fields >> x;) lines[line.substr(0, colon)].push_back(x);
  }
  EXPECT_EQ(name, "song_opm2");
  // The log wrote 0x99 to register 0x18 after the last key-on, so zeros here show that the capture
  // kept the earlier state.
  EXPECT_EQ(lines["LFO"], (std::vector<int>{0, 0, 0, 0, 0}));
  // CH: PAN FL CON AMS PMS SLOT NE
  EXPECT_EQ(lines["CH"], (std::vector<int>{64, b.fb, b.alg, b.ams, b.fms, 120, 0}));
  // AR D1R D2R RR D1L TL KS MUL DT1 DT2 AMS-EN; M1 M2 C1 C2 are slots 0 1 2 3.
  const std::pair<const char*, unsigned> slots[] = {{"M1", 0}, {"M2", 1}, {"C1", 2}, {"C2", 3}};
  for (auto [label, slot] : slots) {
    const FmOperator& o = b.op[slot];
    // The AM flag is a single bit in the patch, but the voice text writes it as 128 when set.
    EXPECT_EQ(lines[label], (std::vector<int>{o.ar, o.d1r, o.d2r, o.rr, o.d1l, o.tl, o.rs, o.mul, o.dt, o.dt2,
                                              o.am ? 128 : 0}))
        << label;
  }
}

TEST(Dump, OpmFormatOffWritesNoOpmFile) {
  Fixture f;
  VgmBuilder v;
  opm::play(v, 0, opm::patch(1));
  const std::string song = f.dir.write("song.vgm", v.end().build());
  RunOptions run;
  // Clears the default chips first, so the YM2151 is the only one chosen.
  run.chips.choices = 0;
  run.chips.set(ChipType::YM2151, true);
  {
    LogCapture quiet;
    processFiles(f.processor, {song}, f.frontend, "Tonecap", run);
  }
  Settings settings = only({VGI});
  settings.chips = run.chips;
  LogCapture log;
  DumpSummary s = dump(f.processor.instruments, f.processor.files, settings);
  EXPECT_EQ(log.text, "OK: 1 OPM instrument(s) were found\n");  // no OPN chip chosen: no OPN line
  EXPECT_EQ(filesIn(f.dir.path()), std::set<std::string>{"song.vgm"});
  EXPECT_EQ(s.mastersWritten[1], 0u);  // nothing written for it
}

TEST(Dump, ASecondBankOfTheSameSecondTakesTheNextFreeName) {
  Fixture f;
  // The bank takes its name in the working directory, where the next file is planted to occupy it.
  f.run({f.dir.write("song.vgm", VgmBuilder().patch(0, samplePatch(1)).keyOn(0).end().build())});
  DumpOptions at;
  at.bankTime = 1700000000;
  const std::vector<uint8_t> earlier = {1, 2, 3};
  f.dir.write("bank-1700000000.gyb", earlier);  // another dump's bank of the same second
  LogCapture log;
  DumpSummary s = dump(f.processor.instruments, f.processor.files, only({GYB}), at);
  EXPECT_TRUE(s.ok());
  // The summary gives the name really used, not the one first tried.
  EXPECT_EQ(s.banks[GYB], "bank-1700000000_2.gyb");
  EXPECT_NE(log.text.find("OK: Bank file 'bank-1700000000.gyb' exists, saved as 'bank-1700000000_2.gyb'\n"),
            std::string::npos) << log.text;
  EXPECT_EQ(readFile(f.dir.path() / "bank-1700000000.gyb"), earlier);
  EXPECT_EQ(readFile(f.dir.path() / "bank-1700000000_2.gyb")[3], 1);
}

TEST(Dump, MastersWrittenCountsOnlyMastersWithAFileWritten) {
  Fixture f;
  std::string a = f.dir.write("a/song.vgm", VgmBuilder().patch(0, samplePatch(1)).keyOn(0).end().build());
  std::string b = f.dir.write("b/song.vgm", VgmBuilder().patch(0, samplePatch(2)).keyOn(0).end().build());
  f.run({a, b});
  // A folder at the preset's path makes just this one file fail, while the VGI beside it can still
  // be written.
  fs::create_directories(f.dir.path() / "a" / "song_0.tfi");  // a's TFI cannot be written
  ASSERT_TRUE(makeReadOnly(f.dir.path() / "b"));              // nothing can be written beside b
  LogCapture log;
  DumpOptions at;
  at.bankTime = 5;
  DumpSummary s = dump(f.processor.instruments, f.processor.files, only({VGI, TFI, GYB}), at);
  ASSERT_EQ(s.masters.size(), 2u);
  EXPECT_EQ(s.masters[0].formatsWritten, (std::vector<Format>{VGI, GYB}));
  EXPECT_EQ(s.masters[0].formatsFailed, std::vector<Format>{TFI});
  // The bank goes to the working directory, which is still writable, so this master counts as
  // written although both of its own files failed.
  EXPECT_EQ(s.masters[1].formatsWritten, std::vector<Format>{GYB});  // only in the bank
  EXPECT_EQ(s.masters[1].formatsFailed, (std::vector<Format>{VGI, TFI}));
  EXPECT_EQ(s.mastersWritten[0], 2u);
  // TFI beside `a`, then VGI and TFI beside `b`.
  EXPECT_EQ(s.writeFailures, 3u);

  // Without the bank the master beside b has nothing written at all.
  DumpSummary t = dump(f.processor.instruments, f.processor.files, only({VGI, TFI}));
  EXPECT_TRUE(t.masters[0].written);
  EXPECT_FALSE(t.masters[1].written);
  EXPECT_EQ(t.mastersWritten[0], 1u);
}

TEST(Dump, TemporaryFilesOfKilledDumpsAreRemoved) {
  Fixture f;
  std::string song = f.dir.write("in/song.vgm", VgmBuilder().patch(0, samplePatch(1)).keyOn(0).end().build());
  f.run({song});
  // Makes a process id that belongs to no running process: the child ends at once, through `_exit`
  // so that it runs none of the test program's exit handlers, and the wait below reaps it, since
  // an unreaped child would still hold its id.
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string beside = f.dir.write("in/" + tempFileName(dead, 7), {0});
  const std::string inBankFolder = f.dir.write(tempFileName(dead, 8), {0});
  // The parent process is running and is not this one, so a temporary file under its id may still
  // be in use and has to stay.
  const std::string live = f.dir.write("in/" + tempFileName(::getppid(), 9), {0});
  LogCapture log;
  // DMP is written beside the source and GYB in the working directory, so the dump visits both
  // folders that hold a leftover.
  dump(f.processor.instruments, f.processor.files, only({DMP, GYB}));
  EXPECT_FALSE(fs::exists(beside));
  EXPECT_FALSE(fs::exists(inBankFolder));
  EXPECT_TRUE(fs::exists(live));
}

// The newer formats: OPN masters into FUI, OPNI, BTI and the WOPN bank beside
// the GYB bank; OPM masters into OPM, FUI and (version 11 only) DMP.
TEST(Dump, NewFormatsTakeTheMastersOfTheirFamilies) {
  TempDir dir;
  FmPatch opn = samplePatch(1);
  FmPatch opm = samplePatch(2);
  opm.family = Family::OPM;
  opm.op[1].dt2 = 3;
  // As in `opm::patch`, an OPM patch carries no SSG-EG.
  for (FmOperator& o : opm.op) o.ssg_eg = 0;
  InstrumentList list;
  list.capture(captured(opn));
  // File id 0, captured from the first YM2151.
  list.capture(captured(opm, 0, {ChipType::YM2151, 0}));
  const std::vector<std::string> files = {dir.str() + "/song.vgm"};

  Settings settings = only({DMP, GYB, OPM, FUI, OPNI, WOPN, BTI});
  settings.chips.set(ChipType::YM2151, true);
  DumpOptions options;
  options.outDir = dir.str() + "/out";
  options.bankTime = 77;
  fs::create_directories(dir.path() / "out");

  for (unsigned version : {7u, 11u}) {
    SCOPED_TRACE(version);
    // Empties the folder between passes. Otherwise the first pass's bank-77.gyb would push the
    // second bank to another name, and its files would be counted again.
    fs::remove_all(dir.path() / "out");
    fs::create_directories(dir.path() / "out");
    settings.dmpVersion = version;
    LogCapture log;
    const DumpSummary s = dump(list, files, settings, options);
    EXPECT_TRUE(s.ok());
    std::set<std::string> expected = {"song_0.dmp", "song_0.fui", "song_0.opni", "song_0.bti", "bank-77.gyb",
                                      "bank-77.wopn", "song_opm0.opm", "song_opm0.fui"};
    // Only version 11 of DMP takes an OPM master; with version 7 the format is passed over for it
    // without a failure.
    if (version == 11) expected.insert("song_opm0.dmp");
    EXPECT_EQ(filesIn(dir.path() / "out"), expected);
    const std::string out = dir.str() + "/out/";
    EXPECT_EQ(s.banks[WOPN], out + "bank-77.wopn");
    const CapturedPatch& opnMaster = list.items()[0];
    const CapturedPatch& opmMaster = list.items()[1];
    // The bank's entry points into `list` and does not copy the patch, so `list` has to outlive
    // it.
    const NamedPatch bankOne[] = {{&opnMaster, "song_0"}};
    EXPECT_EQ(readFile(out + "bank-77.wopn"), wopnBytes(bankOne));
    EXPECT_EQ(readFile(out + "song_0.bti"), btiBytes(opnMaster.patch, "song_0"));
    // The OPN master gets a DMP file in both passes, but the version chooses which layout is
    // written.
    EXPECT_EQ(readFile(out + "song_0.dmp"), version == 11 ? dmp11Bytes(opnMaster.patch) : dmpBytes(opnMaster.patch));
    EXPECT_EQ(readFile(out + "song_opm0.fui"), fuiBytes(opmMaster.patch, "song_opm0"));
    if (version == 11) {
      EXPECT_EQ(readFile(out + "song_opm0.dmp"), dmp11Bytes(opmMaster.patch));
    }
    EXPECT_NE(log.text.find("OK: Saved '" + out + "song_opm0.fui'\n"), std::string::npos) << log.text;
  }
}

}  // namespace
}  // namespace tonecap::test
