// Input runs over files and folders, as the front end and the log see them.
#include <gtest/gtest.h>

#include <fstream>
#include <sched.h>
#include <sys/stat.h>

#include "batch/run.hpp"
#include "packs/pack_protocol.hpp"
#include "util/worker_thread.hpp"
#include "log_capture.hpp"
#include "recording_frontend.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

std::vector<uint8_t> songWith(unsigned seed) {
  return VgmBuilder().patch(0, samplePatch(seed)).keyOn(0).end().build();
}

struct InputRunner {
  RunState processor;
  RecordingFrontend frontend;
  LogCapture log;
  RunReport report;
  void operator()(const std::vector<std::string>& paths, RunOptions options = {}) {
    report = processFiles(processor, paths, frontend, "Tonecap", options);
  }
};

TEST(InputRun, OneFile) {
  TempDir dir;
  std::string song = dir.write("song.vgm", songWith(1));
  InputRunner run;
  run({song});
  EXPECT_EQ(run.frontend.title, "Handling 1 file(s) - Tonecap");
  EXPECT_EQ(run.frontend.progress, (std::vector<unsigned>{0, 100}));
  EXPECT_EQ(run.frontend.statusTexts, (std::vector<std::string>{"Processed " + song, "1 file ready for dumping"}));
  EXPECT_EQ(run.frontend.rows, std::vector<std::string>{song});
  EXPECT_TRUE(run.frontend.dumpEnabled);
  EXPECT_EQ(run.frontend.logClears, 1);
  EXPECT_EQ(run.log.text, "OK: Processing '" + song + "' (VGM v1.71)\n");
  EXPECT_EQ(run.processor.files, std::vector<std::string>{song});
  EXPECT_EQ(run.processor.instruments.items().size(), 1u);
}

TEST(InputRun, ThreeItemsProgressWarningsAndMissingFiles) {
  TempDir dir;
  std::string a = dir.write("a.vgm", songWith(1));
  std::string notes = dir.write("notes.txt", songWith(2));
  std::string other = dir.write("song.vgx", songWith(3));
  InputRunner run;
  run({a, notes, dir.str() + "/missing.vgz", other});
  EXPECT_EQ(run.frontend.progress, (std::vector<unsigned>{0, 25, 50, 75, 100}));
  EXPECT_EQ(run.frontend.warnings,
            (std::vector<std::string>{"Tonecap|File \"notes.txt\" does not have a supported extension!",
                                      "Tonecap|File \"song.vgx\" does not have a supported extension!"}));
  EXPECT_EQ(run.processor.files, std::vector<std::string>{a});
  EXPECT_EQ(run.frontend.status(), "1 file ready for dumping");
  EXPECT_EQ(run.report.unsupportedItems, 2u);
  EXPECT_EQ(run.report.missingItems, 1u);

  InputRunner three;
  three({a, a, a});
  EXPECT_EQ(three.frontend.progress, (std::vector<unsigned>{0, 33, 66, 100}));
  EXPECT_EQ(three.frontend.status(), "3 files ready for dumping");
}

TEST(InputRun, FolderListingOrderAndNames) {
  TempDir dir;
  // Folder entries match in any letter case; other names are left alone.
  for (const char* name : {"B.vgm", "a.vgz", "c.VGM", "d.vgM", "e.vgm.gz", "F.VGZ", "g.VGM.GZ", "notes.txt", "f.vgx"})
    dir.write(std::string("music/") + name, songWith(static_cast<unsigned>(name[0])));
  dir.write("music/sub/inner.vgm", songWith(9));
  const std::string folder = dir.str() + "/music";
  InputRunner run;
  run({folder});
  std::vector<std::string> expected;
  for (const char* name : {"B.vgm", "F.VGZ", "a.vgz", "c.VGM", "d.vgM", "e.vgm.gz", "g.VGM.GZ"})
    expected.push_back(folder + "/" + name);
  EXPECT_EQ(run.processor.files, expected);
  EXPECT_EQ(run.processor.instruments.size(), 7u);
  EXPECT_EQ(run.frontend.status(), "7 files ready for dumping");
  EXPECT_EQ(run.frontend.statusTexts.front(), "Processed " + folder);

  // Named on their own, the same names are taken by the same rule.
  InputRunner named;
  named({folder + "/c.VGM", folder + "/g.VGM.GZ", folder + "/notes.txt"});
  EXPECT_EQ(named.processor.files, (std::vector<std::string>{folder + "/c.VGM", folder + "/g.VGM.GZ"}));
  EXPECT_EQ(named.report.unsupportedItems, 1u);

  // A trailing separator is not doubled; recursion enters sub-folders first.
  InputRunner recursive;
  recursive({folder + "/"}, RunOptions{.recursive = true, .chips = {}});
  EXPECT_EQ(recursive.processor.files.front(), folder + "/sub/inner.vgm");
  EXPECT_EQ(recursive.processor.files.size(), 8u);
}

TEST(InputRun, OnlyRegularFilesAreOpened) {
  // Opening the FIFO for reading would wait for a writer for ever, and
  // /dev/zero never ends: both are reported and left out, in a folder and
  // as list items alike.
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "in");
  const std::string fifo = dir.str() + "/in/fifo.vgm", zero = dir.str() + "/in/zero.vgz";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", zero);
  const std::string song = dir.write("in/song.vgm", songWith(1));

  for (bool asItems : {false, true}) {
    InputRunner run;
    run(asItems ? std::vector<std::string>{fifo, song, zero} : std::vector<std::string>{dir.str() + "/in"});
    EXPECT_EQ(run.processor.files, std::vector<std::string>{song});
    EXPECT_EQ(run.frontend.rejected,
              (std::vector<std::string>{fifo + "|not a regular file", zero + "|not a regular file"}));
    EXPECT_EQ(run.report.unusableFiles, 2u);
    EXPECT_NE(run.log.text.find("ERR: Skipping '" + zero + "': not a regular file\n"), std::string::npos)
        << run.log.text;
  }
}

// A folder entry named like a log that cannot be reached is named with the
// reason and counted, as a file named on its own is; a link named otherwise
// is none of the run's business.
TEST(InputRun, EntriesThatLeadNowhereAreToldWhy) {
  TempDir dir;
  const std::string song = dir.write("in/song.vgm", songWith(1));
  const std::string dangling = dir.str() + "/in/dangling.vgm", loop = dir.str() + "/in/loop.VGZ";
  std::filesystem::create_symlink("gone.vgm", dangling);
  std::filesystem::create_symlink("loop.VGZ", loop);
  std::filesystem::create_symlink("gone.txt", dir.path() / "in" / "notes.txt");
  InputRunner run;
  run({dir.str() + "/in"});
  EXPECT_EQ(run.processor.files, std::vector<std::string>{song});
  EXPECT_EQ(run.frontend.rejected, (std::vector<std::string>{dangling + "|dangling link", loop + "|link loop"}));
  EXPECT_EQ(run.report.unusableFiles, 2u);
  ASSERT_EQ(run.report.problems.size(), 2u);
  EXPECT_EQ(run.report.problems[1].reason, "link loop");
  EXPECT_NE(run.log.text.find("ERR: Skipping '" + dangling + "': dangling link\n"), std::string::npos) << run.log.text;
}

// A folder walked alone that holds no log itself but has some in its
// sub-folders says how many: the front end tells the user how to walk them.
TEST(InputRun, LogsOnlyInSubFoldersAreCounted) {
  TempDir dir;
  dir.write("music/a/one.vgm", songWith(1));
  dir.write("music/a/deeper/two.VGZ", gzip(songWith(2)));
  dir.write("music/b/notes.txt", {1});
  dir.write("music/b/three.gym", {1, 0x28, 0xF0});
  const std::string folder = dir.str() + "/music";
  InputRunner alone;
  alone({folder});
  EXPECT_EQ(alone.frontend.logsBelow, std::vector<std::string>{folder + "|3"});
  EXPECT_EQ(alone.frontend.status(), "No supported files found.");

  InputRunner recursive;
  recursive({folder}, RunOptions{.recursive = true, .chips = {}});
  EXPECT_TRUE(recursive.frontend.logsBelow.empty());
  EXPECT_EQ(recursive.processor.files.size(), 3u);

  InputRunner own;  // logs of its own: nothing to say
  dir.write("music/top.vgm", songWith(3));
  own({folder});
  EXPECT_TRUE(own.frontend.logsBelow.empty());
}

TEST(InputRun, EmptyFolderAndNotADirectory) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "empty");
  std::filesystem::create_directories(dir.path() / "only-sub" / "inner");
  InputRunner run;
  run({dir.str() + "/empty", dir.str() + "/only-sub"});
  EXPECT_EQ(run.log.text, "ERR: No .vgm files in directory or some other fatal error\n");
  EXPECT_EQ(run.frontend.status(), "No supported files found.");
  EXPECT_FALSE(run.frontend.dumpEnabled);
  EXPECT_EQ(run.frontend.rowUpdates, 0);
  EXPECT_EQ(run.frontend.title, "Handling 0 file(s) - Tonecap");

  InputRunner direct;
  RunReport report;
  processFolder(direct.processor, dir.str() + "/nothing", direct.frontend, report);
  EXPECT_EQ(direct.log.text, dir.str() + "/nothing is not a directory!\n");
}

TEST(InputRun, RejectedFilesAreListedAndToldWhy) {
  TempDir dir;
  std::vector<uint8_t> damaged = {0x1F, 0x8B, 8, 0};
  damaged.resize(40, 0xEE);
  struct {
    std::string path;
    const char* log;  // inside the parentheses
    const char* reason;
  } cases[] = {
      {dir.write("bad.vgm", {'n', 'o', 'p', 'e'}), "VGM check failed", "not VGM"},
      {dir.write("empty.vgm", {}), "VGM check failed", "empty"},
      {dir.write("damaged.vgz", damaged), "VGM check failed", "damaged gzip"},
      {dir.write("packed.vgz", gzip({'n', 'o', 'p', 'e'})), "VGM check failed", "not VGM"},
  };
  InputRunner run;
  std::vector<std::string> paths, rejected;
  std::string log;
  for (const auto& c : cases) {
    paths.push_back(c.path);
    rejected.push_back(c.path + "|" + c.reason);
    log += "OK: Processing '" + c.path + "' (" + c.log + ")\n";
  }
  run(paths);
  EXPECT_EQ(run.log.text, log);
  EXPECT_EQ(run.frontend.rows, paths);
  EXPECT_EQ(run.frontend.rejected, rejected);
  EXPECT_EQ(run.report.rejectedFiles, 4u);
  ASSERT_EQ(run.report.problems.size(), 4u);
  EXPECT_EQ(run.report.problems[2].reason, "damaged gzip");
}

// Every log line is whole: what a walk has to say about a file comes after
// the file's own line, never inside it. A version 1.51 file whose data
// offset is 0 is walked from 0x40, its header bytes no commands.
TEST(InputRun, NotesFollowTheFileLine) {
  TempDir dir;
  const std::string undefined =
      dir.write("undefined.vgm", VgmBuilder().raw({0x00, 0x2F}).patch(0, samplePatch(1)).keyOn(0).end().build());
  std::vector<uint8_t> zeroOffset = VgmBuilder(0x151, 0x0C).patch(0, samplePatch(2)).keyOn(0).end().build();
  std::fill(zeroOffset.begin() + 0x34, zeroOffset.begin() + 0x40, 0);
  const std::string offset0 = dir.write("offset0.vgm", zeroOffset);
  InputRunner run;
  run({undefined, offset0});
  EXPECT_EQ(run.log.text, "OK: Processing '" + undefined + "' (VGM v1.71)\n"
                          "Unsupported VGM command x0\n"
                          "Unsupported VGM command x2f\n"
                          "OK: Processing '" + offset0 + "' (VGM v1.51)\n");
  EXPECT_EQ(run.processor.instruments.size(), 2u);
}

TEST(InputRun, EmptyListKeepsThePreviousRun) {
  TempDir dir;
  std::string a = dir.write("a.vgm", songWith(1));
  InputRunner run;
  run({a});
  run.frontend.progress.clear();
  run({});
  EXPECT_EQ(run.frontend.title, "Tonecap");
  EXPECT_EQ(run.frontend.progress, std::vector<unsigned>{0});
  EXPECT_FALSE(run.frontend.dumpEnabled);
  EXPECT_EQ(run.processor.files, std::vector<std::string>{a});
  EXPECT_EQ(run.processor.instruments.items().size(), 1u);
}

TEST(InputRun, SecondRunStartsAfreshAndTagsFiles) {
  TempDir dir;
  std::string a = dir.write("a.vgm", songWith(1));
  std::string b = dir.write("b.vgm", VgmBuilder().patch(0, samplePatch(1)).keyOn(0).patch(1, samplePatch(2))
                                         .keyOn(1).end().build());
  InputRunner run;
  run({a, b});
  ASSERT_EQ(run.processor.instruments.items().size(), 2u);
  EXPECT_EQ(run.processor.instruments.items()[0].fileId, 0u);
  EXPECT_EQ(run.processor.instruments.items()[1].fileId, 1u);
  run({b});
  ASSERT_EQ(run.processor.instruments.items().size(), 2u);
  EXPECT_EQ(run.processor.instruments.items()[0].fileId, 0u);
  EXPECT_EQ(run.processor.files, std::vector<std::string>{b});
}

// Walkers beyond one per core or one per file would only wait: a run asked
// for 1024 jobs makes no more walkers than that, and gives the same result.
TEST(InputRun, JobsAreCappedAtTheCoresAndTheFiles) {
  TempDir dir;
  for (unsigned i = 0; i < 200; ++i) dir.write("in/song" + std::to_string(1000 + i) + ".vgm", songWith(i % 50));
  InputRunner one, many;
  one({dir.str() + "/in"}, RunOptions{.recursive = false, .chips = {}, .jobs = 1});
  many({dir.str() + "/in"}, RunOptions{.recursive = false, .chips = {}, .jobs = 1024});
  EXPECT_GE(many.processor.readers.size(), 1u);
  EXPECT_LE(many.processor.readers.size(), std::min<size_t>(defaultJobs(), 200));
  EXPECT_EQ(many.processor.files, one.processor.files);
  EXPECT_EQ(many.processor.instruments.items().size(), 50u);
  EXPECT_EQ(one.processor.instruments.items().size(), 50u);

  InputRunner two;
  two({dir.str() + "/in/song1000.vgm", dir.str() + "/in/song1001.vgm"}, RunOptions{.recursive = false, .chips = {}, .jobs = 1024});
  EXPECT_LE(two.processor.readers.size(), 2u);
}

TEST(InputRun, NonAsciiPaths) {
  TempDir dir;
  std::string song = dir.write("音楽/ソング.vgm", songWith(5));
  InputRunner run;
  run({dir.str() + "/音楽"});
  EXPECT_EQ(run.processor.files, std::vector<std::string>{song});
  EXPECT_EQ(run.processor.instruments.items().size(), 1u);
}

}  // namespace
}  // namespace tonecap::test

namespace tonecap::test {
namespace {

// Walkers start on another core than their creator's, then take back every
// core their creator may use.
TEST(WorkerThread, RunsOnItsCreatorsWholeSetOfCores) {
  cpu_set_t mine, theirs;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  CPU_ZERO(&theirs);
  bool ran = false;
  {
    WorkerThread t([&] {
      sched_getaffinity(0, sizeof theirs, &theirs);
      ran = true;
    });
  }  // joined here
  EXPECT_TRUE(ran);
  EXPECT_TRUE(CPU_EQUAL(&mine, &theirs));
}

// What the unpacking library says of a pack or a member reaches the log and
// the error stream on one line: its line ends and blank lines dropped.
TEST(InputRun, PackMessagesAreOneLineEach) {
  using namespace packs;
  TempDir dir;
  std::vector<uint8_t> answer;
  putAnswerHeader(answer);
  putMemberStart(answer, "a.vgm", kPackNoClaim);
  putMemberEnd(answer, MemberStatus::Damaged, "ZIP bad CRC\n\n");
  putPackEnd(answer, PackStatus::Unreadable, "\nTruncated input file\n\n  (needed 12 bytes)\r\n");
  const std::string reply = dir.write("answer.bin", answer);
  const std::filesystem::path helper = dir.path() / "helper";
  std::ofstream(helper) << "#!/bin/sh\ncat '" << reply << "'\n";
  std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
  const std::string pack = dir.write("songs.zip", {'P', 'K'});

  InputRunner run;
  run({pack}, {.packHelper = helper.string()});
  EXPECT_EQ(run.frontend.rejected,
            (std::vector<std::string>{pack + "/a.vgm|damaged in the pack: ZIP bad CRC",
                                      pack + "|damaged pack: Truncated input file; (needed 12 bytes)"}));
  EXPECT_NE(run.log.text.find("ERR: Pack '" + pack + "': damaged pack: Truncated input file; (needed 12 bytes)\n"),
            std::string::npos)
      << run.log.text;
}

}  // namespace
}  // namespace tonecap::test
