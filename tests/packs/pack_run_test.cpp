// Runs over packs built here, read by the real pack helper: every kind of
// pack walked member by member as files are, damaged members and packs
// refused while the rest goes on, zip bombs refused within the limit, and
// members' names never placing a preset outside the pack's folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "batch/dump.hpp"
#include "batch/run.hpp"
#include "presets/presets.hpp"
#include "presets/register_image.hpp"
#include "log_capture.hpp"
#include "packs/pack_builder.hpp"
#include "packs/pack_protocol.hpp"
#include "recording_frontend.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes songWith(unsigned seed) { return VgmBuilder().patch(0, samplePatch(seed)).keyOn(0).end().build(); }
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

struct Runner {
  RunState run;
  RecordingFrontend frontend;
  LogCapture log;
  RunReport report;
  void operator()(const std::vector<std::string>& paths, unsigned jobs = 0, bool everyChip = false) {
    RunOptions options;
    options.jobs = jobs;
    if (everyChip) options.chips.setAll();
#ifdef TONECAP_ADPLUG_HELPER
    run.adplug.helper = TONECAP_ADPLUG_HELPER;
#endif
    options.packHelper = TONECAP_UNPACK_HELPER;
    log.text.clear();
    report = processFiles(run, paths, frontend, "Tonecap", options);
  }
};

const char* extensionOf(PackKind kind) {
  switch (kind) {
    case PackKind::Zip:
    case PackKind::ZipStored:
    case PackKind::ZipEncrypted: return ".zip";
    case PackKind::SevenZip: return ".7z";
    case PackKind::Tar: return ".tar";
    case PackKind::TarGz: return ".tar.gz";
  }
  return "";
}

TEST(PackRun, EveryKindOfPackIsWalkedMemberByMember) {
  TempDir dir;
  const Bytes one = withGd3(songWith(1), {u"First Track", u"", u"The Game"});
  const std::vector<PackEntry> entries = {{"a/one.vgz", gzip(one)},
                                          {"readme.txt", text("not listed")},
                                          {"b/c/two.vgm", songWith(2)},
                                          {"fake.vgm", text("no log")}};
  // The same logs as files of their own, for what they capture.
  Runner plain;
  plain({dir.write("plain/one.vgz", gzip(one)), dir.write("plain/two.vgm", songWith(2))});
  ASSERT_EQ(plain.run.instruments.size(), 2u);

  for (PackKind kind : {PackKind::Zip, PackKind::SevenZip, PackKind::Tar, PackKind::TarGz}) {
    const std::string pack = dir.write(std::string("songs") + extensionOf(kind), makePack(kind, entries));
    SCOPED_TRACE(pack);
    Runner r;
    r({pack});
    EXPECT_EQ(r.run.files,
              (std::vector<std::string>{pack + "/a/one.vgz", pack + "/b/c/two.vgm", pack + "/fake.vgm"}));
    EXPECT_EQ(r.log.text, "OK: Processing '" + pack + "/a/one.vgz' (VGM v1.71)\n" + "OK: Processing '" + pack +
                              "/b/c/two.vgm' (VGM v1.71)\n" + "OK: Processing '" + pack +
                              "/fake.vgm' (VGM check failed)\n");
    EXPECT_EQ(r.frontend.rejected, std::vector<std::string>{pack + "/fake.vgm|not VGM"});
    EXPECT_EQ(r.frontend.rows, r.run.files);
    EXPECT_EQ(r.report.rejectedFiles, 1u);
    ASSERT_EQ(r.run.sources.size(), 3u);
    EXPECT_EQ(r.run.sources[0].packLength, pack.size());
    EXPECT_EQ(r.run.sources[0].titles.game, "The Game");
    EXPECT_EQ(r.run.sources[0].titles.track, "First Track");
    EXPECT_EQ(r.run.sources[1].titles.game, "");
    // What the members captured is what the same logs capture as files.
    ASSERT_EQ(r.run.instruments.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(r.run.instruments.items()[i].patch, plain.run.instruments.items()[i].patch);
      EXPECT_EQ(r.run.instruments.items()[i].fileId, i);
    }
  }
}

// Instrument files in a pack are read as members, by the reader table's
// names, and converted into the pack's folder.
TEST(PackRun, InstrumentFilesInAPackAreReadAndConverted) {
  TempDir dir;
  const FmPatch p = samplePatch(3);
  const std::string pack = dir.write("voices.zip", makePack(PackKind::Zip, {{"x/lead.VGI", vgiBytes(p)},
                                                                             {"notes.txt", text("not listed")}}));
  Runner r;
  r({pack});
  ASSERT_EQ(r.run.files, std::vector<std::string>{pack + "/x/lead.VGI"});
  ASSERT_EQ(r.run.instrumentFiles.size(), 1u);
  ASSERT_EQ(r.run.instrumentFiles[0].entries.size(), 1u);
  FmPatch held = p;
  for (FmOperator& o : held.op) o.dt = detuneFromOffset(detuneOffset(o));  // VGI keeps the detune's step
  EXPECT_EQ(r.run.instrumentFiles[0].entries[0].record.patch, held);
  Settings settings;
  settings.formatFlags.fill(false);
  settings.formatFlags[TFI] = true;
  DumpOptions options;
  options.sources = r.run.sources;
  options.instrumentFiles = r.run.instrumentFiles;
  const DumpSummary s = dump(r.run.instruments, r.run.files, settings, options);
  EXPECT_TRUE(s.ok());
  EXPECT_TRUE(fs::exists(dir.path() / "voices" / "lead_0.tfi"));
}

TEST(PackRun, DamagedMembersAreRefusedAndTheRestIsWalked) {
  TempDir dir;
  const std::vector<PackEntry> songs = {{"a.vgm", songWith(1)}, {"b.vgm", songWith(2)}, {"c.vgm", songWith(3)}};
  // A byte of b's data changed: a stored member fails its CRC, a deflated
  // one its stream (the pack is read on through its directory).
  for (PackKind kind : {PackKind::ZipStored, PackKind::Zip}) {
    Bytes zip = makePack(kind, songs);
    const auto name = std::search(zip.begin(), zip.end(), songs[1].name.begin(), songs[1].name.end());
    ASSERT_NE(name, zip.end());
    for (int i = 40; i < 48; ++i) *(name + static_cast<std::ptrdiff_t>(songs[1].name.size()) + i) ^= 0x5A;
    const std::string pack = dir.write(kind == PackKind::Zip ? "deflated.zip" : "stored.zip", zip);
    SCOPED_TRACE(pack);
    Runner r;
    r({pack});
    EXPECT_EQ(r.run.files, (std::vector<std::string>{pack + "/a.vgm", pack + "/b.vgm", pack + "/c.vgm"}));
    EXPECT_EQ(r.run.instruments.size(), 2u);
    ASSERT_EQ(r.frontend.rejected.size(), 1u);
    EXPECT_TRUE(r.frontend.rejected[0].starts_with(pack + "/b.vgm|damaged in the pack: ")) << r.frontend.rejected[0];
    EXPECT_NE(r.log.text.find("OK: Processing '" + pack + "/b.vgm' (can't read: damaged in the pack: "),
              std::string::npos)
        << r.log.text;
  }

  // A tar.gz cut short: the members before the cut are walked, the one it
  // falls in is refused, and the pack is told. Bytes that do not pack well
  // after each log's end make the cut fall among the members.
  std::vector<PackEntry> big;
  uint32_t noise = 1;
  for (unsigned i = 0; i < 6; ++i) {
    Bytes song = songWith(10 + i);
    for (int k = 0; k < 16384; ++k) song.push_back(static_cast<uint8_t>((noise = noise * 1103515245u + 12345u) >> 24));
    big.push_back({"s" + std::to_string(i) + ".vgm", song});
  }
  Bytes tgz = makePack(PackKind::TarGz, big);
  tgz.resize(tgz.size() * 2 / 3);
  const std::string cut = dir.write("cut.tar.gz", tgz);
  Runner r;
  r({cut});
  ASSERT_GE(r.run.files.size(), 2u);
  EXPECT_LT(r.run.files.size(), 6u);
  EXPECT_EQ(r.report.rejectedFiles, 2u);  // the member the cut falls in, and the pack
  ASSERT_FALSE(r.report.problems.empty());
  EXPECT_EQ(r.report.problems.back().path, cut);
  EXPECT_TRUE(r.report.problems.back().reason.starts_with("damaged pack: ")) << r.report.problems.back().reason;
  EXPECT_NE(r.log.text.find("ERR: Pack '" + cut + "': damaged pack: "), std::string::npos) << r.log.text;
}

// ZIP members the tool inflates itself and those libarchive reads give the
// same: an encrypted member (libarchive's) is refused with why.
TEST(PackRun, EncryptedMembersAreRefused) {
  TempDir dir;
  const std::string locked = dir.write("locked.zip", makePack(PackKind::ZipEncrypted, {{"a.vgm", songWith(1)}}));
  Runner r;
  r({locked});
  EXPECT_EQ(r.run.files, std::vector<std::string>{locked + "/a.vgm"});
  EXPECT_EQ(r.frontend.rejected, std::vector<std::string>{locked + "/a.vgm|damaged in the pack: the member is encrypted"});
}

TEST(PackRun, PacksThatAreNoneOrHoldNoLogsAreTold) {
  TempDir dir;
  const std::string junk = dir.write("junk.zip", text("not a zip at all"));
  const std::string empty = dir.write("notes.zip", makePack(PackKind::Zip, {{"notes.txt", text("hi")}}));
  const std::string song = dir.write("song.vgm", songWith(1));
  Runner r;
  r({junk, empty, song});
  EXPECT_EQ(r.run.files, std::vector<std::string>{song});
  EXPECT_EQ(r.frontend.rejected, (std::vector<std::string>{junk + "|damaged pack: Unrecognized archive format",
                                                            empty + "|no logs in it"}));
  EXPECT_EQ(r.log.text, "ERR: Pack '" + junk + "': damaged pack: Unrecognized archive format\n" + "ERR: Pack '" +
                            empty + "': no logs in it\n" + "OK: Processing '" + song + "' (VGM v1.71)\n");
}

TEST(PackRun, ZipBombsAreRefusedWithinTheLimit) {
  TempDir dir;
  const Bytes zeros(size_t{8} << 20, 0);
  // One header claims its real size, past the limit; the other claims 100
  // bytes and unpacks to 8 MiB: it is refused once the limit is passed.
  const std::string honest = dir.write("honest.zip", makePack(PackKind::Zip, {{"bomb.vgm", zeros}}));
  const std::string lying = dir.write("lying.zip", zipWithClaim("bomb.vgm", zeros, 100));
  ASSERT_LT(fs::file_size(lying), 64u << 10);
  const std::string song = dir.write("song.vgm", songWith(1));
  Runner r;
  r.run.imageLimit = uint64_t{1} << 20;
  r({honest, lying, song});
  EXPECT_EQ(r.frontend.rejected,
            (std::vector<std::string>{
                honest + "/bomb.vgm|too large: unpacks to 8388608 bytes, more than the memory limit of 1 MiB",
                lying + "/bomb.vgm|damaged in the pack: it unpacks to more than its header says"}));
  EXPECT_EQ(r.run.files.back(), song);
  EXPECT_EQ(r.run.instruments.size(), 1u);
}

// Every file under `root`, relative to it.
std::vector<std::string> filesUnder(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), root).string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(PackRun, MemberNamesNeverPlaceAFileOutsideThePacksFolder) {
  TempDir dir;
  const std::string pack = dir.write("in/p.zip", makePack(PackKind::Zip, {{"../../up.vgm", songWith(1)},
                                                                        {"/abs/root.vgm", songWith(2)},
                                                                        {"..\\..\\win.vgm", songWith(3)},
                                                                        {"sub/../../dots.vgm", songWith(4)}}));
  Runner r;
  r({pack});
  EXPECT_EQ(r.run.files, (std::vector<std::string>{pack + "/../../up.vgm", pack + "/abs/root.vgm",
                                                   pack + "/../../win.vgm" /* the ZIP reader turns "\\" into "/" */,
                                                   pack + "/sub/../../dots.vgm"}));
  ASSERT_EQ(r.run.instruments.size(), 4u);

  Settings settings;
  DumpOptions options;
  options.sources = r.run.sources;
  const DumpSummary beside = dump(r.run.instruments, r.run.files, settings, options);
  EXPECT_TRUE(beside.ok());
  EXPECT_EQ(beside.masters[0].basePath, dir.str() + "/in/p/up_0");
  EXPECT_EQ(beside.masters[2].basePath, dir.str() + "/in/p/win_2");
  // The pack and the presets in the pack's folder, and nothing else.
  std::vector<std::string> expected{"in/p.zip"};
  for (const char* base : {"dots_3", "root_1", "up_0", "win_2"})
    for (const char* ext : {".dmp", ".eif", ".tfi", ".tyi", ".vgi", ".y12"})
      expected.push_back(std::string("in/p/") + base + ext);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesUnder(dir.path()), expected);

  options.outDir = dir.str() + "/out";
  fs::create_directories(*options.outDir);
  const DumpSummary under = dump(r.run.instruments, r.run.files, settings, options);
  EXPECT_TRUE(under.ok());
  EXPECT_EQ(under.masters[0].basePath, dir.str() + "/out/up_0");
  std::vector<std::string> outside;
  for (const std::string& f : filesUnder(dir.path()))
    if (!f.starts_with("out/")) outside.push_back(f);
  EXPECT_EQ(outside, expected);
  EXPECT_EQ(filesUnder(dir.path() / "out").size(), 4u * 6u);
}

// Folder walks list packs in any letter case, and a run with packs and files
// gives the same files, log and instruments for any number of jobs.
TEST(PackRun, FolderWalksListPacksAndJobsDoNotChangeTheResult) {
  TempDir dir;
  unsigned seed = 20;
  auto songs = [&](unsigned n) {
    std::vector<PackEntry> e;
    for (unsigned i = 0; i < n; ++i) e.push_back({"t" + std::to_string(i) + ".vgz", gzip(songWith(seed++))});
    return e;
  };
  dir.write("in/A.ZIP", makePack(PackKind::Zip, songs(5)));
  dir.write("in/b.7Z", makePack(PackKind::SevenZip, songs(3)));
  dir.write("in/c.Tar", makePack(PackKind::Tar, songs(2)));
  dir.write("in/d.TAR.GZ", makePack(PackKind::TarGz, songs(4)));
  dir.write("in/e.vgm", songWith(seed++));
  dir.write("in/f.vgm", songWith(seed++));
  dir.write("in/notes.txt", text("not listed"));

  Runner one;
  one({dir.str() + "/in"}, 1);
  ASSERT_EQ(one.run.files.size(), 16u);
  EXPECT_EQ(one.run.files.front(), dir.str() + "/in/A.ZIP/t0.vgz");
  EXPECT_EQ(one.run.files[5], dir.str() + "/in/b.7Z/t0.vgz");
  EXPECT_EQ(one.run.files.back(), dir.str() + "/in/f.vgm");
  EXPECT_EQ(one.run.instruments.size(), 16u);
  for (unsigned jobs : {2u, 3u, 8u}) {
    Runner many;
    many({dir.str() + "/in"}, jobs);
    EXPECT_EQ(many.run.files, one.run.files) << jobs;
    EXPECT_EQ(many.log.text, one.log.text) << jobs;
    EXPECT_EQ(many.run.instruments.items(), one.run.instruments.items()) << jobs;
  }
}

// id's IMF (type 0): a zero word, then (register, value, wait) four bytes
// at a time: a two-operator patch on channel 0, keyed on.
Bytes imfSong() {
  Bytes f = {0, 0, 0, 0};
  const std::pair<uint8_t, uint8_t> writes[] = {{0x20, 0x21}, {0x23, 0x01}, {0x40, 0x8F}, {0x43, 0x06},
                                                {0x60, 0xF2}, {0x63, 0xF4}, {0x80, 0x74}, {0x83, 0x77},
                                                {0xC0, 0x0A}, {0xA0, 0x98}, {0xB0, 0x31}};
  for (auto [r, v] : writes) f.insert(f.end(), {r, v, 0, 0});
  f.insert(f.end(), {0xB0, 0x11, 7, 0});
  return f;
}

// Members are walked as a folder walk walks files: AdLib songs through the
// AdPlug helper, packs inside the pack opened in turn down to a depth, one
// deeper named and left closed.
TEST(PackRun, AdlibMembersAndPacksInsidePacksAreWalked) {
  TempDir dir;
  const Bytes inner = makePack(PackKind::TarGz, {{"b.vgm", songWith(2)}, {"c.IMF", imfSong()}});
  const Bytes deepest = makePack(PackKind::Zip, {{"x.vgm", songWith(3)}});
  const Bytes middle = makePack(PackKind::SevenZip, {{"deepest.zip", deepest}});
  const Bytes deep = makePack(PackKind::Zip, {{"middle.7z", middle}});
  const std::string pack = dir.write("outer.zip", makePack(PackKind::Zip, {{"a.vgm", songWith(1)},
                                                                          {"music/tune.imf", imfSong()},
                                                                          {"inner.tar.gz", inner},
                                                                          {"deep.zip", deep}}));
  const std::string adlibOnly = dir.write("adlib.zip", makePack(PackKind::Zip, {{"only.imf", imfSong()}}));
  Runner r;
  r({pack, adlibOnly}, 0, true);
  EXPECT_EQ(r.run.files, (std::vector<std::string>{pack + "/a.vgm", pack + "/music/tune.imf",
                                                   pack + "/inner.tar.gz/b.vgm", pack + "/inner.tar.gz/c.IMF",
                                                   adlibOnly + "/only.imf"}));
  EXPECT_NE(r.log.text.find("OK: Processing '" + pack + "/music/tune.imf' (AdPlug: IMF File Format)\n"),
            std::string::npos)
      << r.log.text;
  EXPECT_EQ(r.frontend.rejected, std::vector<std::string>{pack + "/deep.zip/middle.7z/deepest.zip|not opened: packs "
                                                                 "are opened 3 deep at most"});
  // Two YM2612 patches and one OPL2 patch (the same in both IMF songs).
  EXPECT_EQ(r.run.instruments.size(), 3u);
  for (size_t i = 0; i < r.run.sources.size(); ++i)
    EXPECT_EQ(r.run.sources[i].packLength, r.run.files[i].starts_with(pack) ? pack.size() : adlibOnly.size());
}

// Member names reach the log, the window and file names cleaned: no
// terminal escapes or line breaks, valid UTF-8, short enough to name the
// presets; every preset is written under the name the run gives.
TEST(PackRun, MemberNamesAreCleanedBeforeTheyArePrintedOrNameFiles) {
  TempDir dir;
  const std::string longName(300, 'n');
  const std::string pack =
      dir.write("names.zip", makePack(PackKind::Zip, {{"esc\x1b]0;title\x07.vgm", songWith(1)},
                                                      {"line\nbreak\r.vgm", songWith(2)},
                                                      {"c1\xC2\x9B" "31m.vgm", songWith(3)},
                                                      {"latin\xE9\xFF.vgm", songWith(4)},
                                                      {"dir\x1b/" + longName + ".vgm", songWith(5)}}));
  Runner r;
  r({pack});
  ASSERT_EQ(r.run.files.size(), 5u);
  EXPECT_EQ(r.run.files[0], pack + "/esc_]0;title_.vgm");
  EXPECT_EQ(r.run.files[1], pack + "/line_break_.vgm");
  EXPECT_EQ(r.run.files[2], pack + "/c1_31m.vgm");
  EXPECT_EQ(r.run.files[3].substr(pack.size()), "/latin\xEF\xBF\xBD\xEF\xBF\xBD.vgm");
  EXPECT_EQ(r.run.files[4], pack + "/dir_/" + std::string(196, 'n') + ".vgm");
  for (const std::string& f : r.run.files)
    for (char c : f) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << f;
  EXPECT_EQ(r.log.text.find('\x1b'), std::string::npos);
  ASSERT_EQ(r.run.instruments.size(), 5u);

  Settings settings;
  DumpOptions options;
  options.sources = r.run.sources;
  const DumpSummary summary = dump(r.run.instruments, r.run.files, settings, options);
  EXPECT_TRUE(summary.ok());
  ASSERT_EQ(summary.masters.size(), 5u);
  for (const auto& m : summary.masters) EXPECT_TRUE(fs::exists(fs::u8path(m.basePath + ".vgi"))) << m.basePath;
  EXPECT_EQ(summary.masters[3].basePath, dir.str() + "/names/latin\xEF\xBF\xBD\xEF\xBF\xBD_3");
}

// What one pack unpacks in all is bounded. A ZIP whose members' data overlap
// (each a few bytes of headers before one shared deflate stream) ends at the
// first overlap; members that repeat in a pack read as a stream stop at the
// pack limit. Either way the pack is named with why.
TEST(PackRun, OverlappingOrRepeatedMembersStopEarly) {
  TempDir dir;
  const std::string overlap = dir.write("overlap.zip", zipOfOverlappingMembers(Bytes(size_t{6} << 20, 0), 40));
  ASSERT_LT(fs::file_size(overlap), 16u << 10);
  std::vector<PackEntry> same;
  for (int i = 0; i < 8; ++i) same.push_back({"r" + std::to_string(i) + ".vgm", Bytes(size_t{6} << 20, 0)});
  const std::string repeated = dir.write("repeated.tar.gz", makePack(PackKind::TarGz, same));
  ASSERT_LT(fs::file_size(repeated), 128u << 10);
  const std::string song = dir.write("song.vgm", songWith(1));
  Runner r;
  r.run.imageLimit = uint64_t{16} << 20;  // the pack limit: 16 MiB, more than 128 times either pack's size
  r({overlap, repeated, song});
  EXPECT_EQ(r.run.files, (std::vector<std::string>{overlap + "/m00.vgm", repeated + "/r0.vgm", repeated + "/r1.vgm",
                                                   repeated + "/r2.vgm", song}));
  ASSERT_EQ(r.report.problems.size(), 6u);
  EXPECT_EQ(r.report.problems[1].path, overlap);
  EXPECT_EQ(r.report.problems[1].reason,
            "damaged pack: its members overlap one another (m01.vgm lies in the data of the one before): the rest "
            "is not read");
  EXPECT_EQ(r.report.problems[4].reason, "not read: the pack unpacks to more than 16 MiB in all");
  EXPECT_EQ(r.report.problems[5].path, repeated);
  EXPECT_TRUE(r.report.problems[5].reason.starts_with("unpacks to more than 16 MiB in all"))
      << r.report.problems[5].reason;
  EXPECT_EQ(r.run.instruments.size(), 1u);
}

// A .tar.gz cut short, small enough to be read in one piece: every member
// lying wholly before the cut is walked, as gzip -dc | tar gives them.
TEST(PackRun, ACutSmallTarGzGivesItsWholeMembers) {
  TempDir dir;
  Bytes noisy = songWith(3);
  uint32_t noise = 7;
  for (int k = 0; k < 30000; ++k) noisy.push_back(static_cast<uint8_t>((noise = noise * 1103515245u + 12345u) >> 24));
  Bytes tgz = makePack(PackKind::TarGz, {{"s0.vgm", songWith(1)}, {"s1.vgm", songWith(2)}, {"s2.vgm", noisy}});
  ASSERT_LT(tgz.size(), 48u << 10);
  tgz.resize(tgz.size() - 10000);  // inside the noise
  const std::string cut = dir.write("cut.tar.gz", tgz);
  Runner r;
  r({cut});
  ASSERT_GE(r.run.files.size(), 2u);
  EXPECT_EQ(r.run.files[0], cut + "/s0.vgm");
  EXPECT_EQ(r.run.files[1], cut + "/s1.vgm");
  EXPECT_EQ(r.run.instruments.size(), 2u);
  ASSERT_FALSE(r.report.problems.empty());
  EXPECT_EQ(r.report.problems.back().path, cut);
  EXPECT_TRUE(r.report.problems.back().reason.starts_with("damaged pack: ")) << r.report.problems.back().reason;
}

// A pack's members join the run, and their lines are printed, as they are
// walked, not when the pack is done: a helper that holds its second member
// back until the first has joined the run sends it.
TEST(PackRun, MembersJoinTheRunAsTheyAreWalked) {
  TempDir dir;
  using namespace packs;
  auto member = [](const std::string& name, const Bytes& bytes) {
    Bytes b;
    putMemberStart(b, name, bytes.size());
    putMemberData(b, bytes);
    putMemberEnd(b, MemberStatus::Whole, {});
    return b;
  };
  Bytes head;
  putAnswerHeader(head);
  const Bytes first = member("first.vgm", songWith(1));
  head.insert(head.end(), first.begin(), first.end());
  auto last = [&](const std::string& name) {
    Bytes b = member(name, songWith(2));
    putPackEnd(b, PackStatus::Read, {});
    return b;
  };
  const fs::path marker = dir.path() / "joined";
  std::ofstream(dir.path() / "helper")
      << "#!/bin/sh\ncat '" << dir.write("head.bin", head) << "'\ni=0\n"
      << "while [ ! -e '" << marker.string() << "' ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n"
      << "if [ -e '" << marker.string() << "' ]; then cat '" << dir.write("after.bin", last("after.vgm"))
      << "'; else cat '" << dir.write("late.bin", last("late.vgm")) << "'; fi\n";
  fs::permissions(dir.path() / "helper", fs::perms::owner_all);

  // Leaves the marker once the first member has joined the run.
  struct Marking : RecordingFrontend {
    fs::path marker;
    void fileStarted(std::string_view path, size_t) override {
      if (path.ends_with("/first.vgm")) std::ofstream(marker) << "";
    }
  };
  for (unsigned jobs : {1u, 2u}) {
    SCOPED_TRACE(jobs);
    fs::remove(marker);
    const std::string a = dir.write("in/a.zip", text("PK")), b = dir.write("in/b.zip", text("PK"));
    RunState run;
    Marking frontend;
    frontend.marker = marker;
    LogCapture log;
    RunOptions options;
    options.jobs = jobs;
    options.packHelper = (dir.path() / "helper").string();
    processFiles(run, {dir.str() + "/in"}, frontend, "Tonecap", options);
    EXPECT_EQ(run.files, (std::vector<std::string>{a + "/first.vgm", a + "/after.vgm", b + "/first.vgm",
                                                   b + "/after.vgm"}));
  }
}

}  // namespace
}  // namespace tonecap::test
