// tonecap-cli run as a program on generated files: what it writes, prints
// and returns.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <map>
#include <set>
#include <tuple>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/render_jobs.hpp"
#include "fm/opll_registers.hpp"
#include "masters/masters.hpp"
#include "packs/pack_builder.hpp"
#include "presets/gyb.hpp"
#include "presets/presets.hpp"
#include "presets/reader.hpp"
#include "preview/note.hpp"
#include "tools/log_writer.hpp"
#include "vgm_builder.hpp"
#include "worked_patch.hpp"

namespace tonecap::test {
namespace {

namespace fs = std::filesystem;

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the tool in `cwd` with `args`, capturing both streams, or sending
// standard output to `stdoutTo` when given; `wrap` goes before the program.
CliResult cli(const fs::path& cwd, const std::vector<std::string>& args, const std::string& stdoutTo = "",
              const std::string& wrap = "") {
  std::string cmd = "cd " + quote(cwd.string()) + " && " + wrap + quote(TONECAP_CLI_PATH);
  for (const auto& a : args) cmd += " " + quote(a);
  const fs::path errFile = cwd / ".stderr";
  cmd += " 2>" + quote(errFile.string());
  if (!stdoutTo.empty()) cmd += " >" + quote(stdoutTo);
  CliResult r;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int raw = pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  auto e = readFile(errFile);
  r.err.assign(e.begin(), e.end());
  fs::remove(errFile);
  return r;
}

std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) names.insert(fs::relative(e.path(), dir).string());
  return names;
}

// A song with two instruments; the second is played at two volumes.
struct Song {
  FmPatch bass = samplePatch(11);
  FmPatch lead = samplePatch(12);
  FmPatch leadSoft = lead;
  Song() {
    lead.alg = leadSoft.alg = 7;
    for (unsigned s = 0; s < 4; ++s) lead.op[s].tl = 10, leadSoft.op[s].tl = 60;
  }
  std::vector<uint8_t> vgm() const {
    return VgmBuilder().patch(0, bass).keyOn(0).patch(1, leadSoft).keyOn(1).patch(1, lead).keyOn(1).end().build();
  }
};

TEST(Cli, WritesEveryDefaultFormatBesideTheSource) {
  TempDir dir;
  Song song;
  dir.write("music/song.vgz", gzip(song.vgm()));
  CliResult r = cli(dir.path(), {"music"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "OK: Processing 'music/song.vgz' (VGM v1.71)\n"
                   "OK: 2 OPN instrument(s) were found\n"
                   "OK: Added 'music/song_0' to bank\n"
                   "OK: Added 'music/song_1' to bank\n");
  EXPECT_EQ(r.err, "");
  std::set<std::string> expected = {"music/song.vgz"};
  for (const char* stem : {"music/song_0", "music/song_1"})
    for (const char* ext : {".vgi", ".tfi", ".tyi", ".eif", ".dmp", ".y12"}) expected.insert(std::string(stem) + ext);
  EXPECT_EQ(filesIn(dir.path()), expected);

  // Group 1's master is the loud version of the lead.
  const fs::path m = dir.path() / "music";
  struct {
    const char* ext;
    std::vector<uint8_t> (*bytes)(const FmPatch&);
  } formats[] = {{".vgi", vgiBytes}, {".tfi", tfiBytes}, {".tyi", tyiBytes},
                 {".eif", eifBytes}, {".dmp", dmpBytes}, {".y12", y12Bytes}};
  for (const auto& f : formats) {
    EXPECT_EQ(readFile(m / (std::string("song_0") + f.ext)), f.bytes(song.bass)) << f.ext;
    EXPECT_EQ(readFile(m / (std::string("song_1") + f.ext)), f.bytes(song.lead)) << f.ext;
  }
}

// A pack is walked member by member through the helper beside the tool; the
// presets of its members go into a folder beside it named after it.
TEST(Cli, PacksAreWalkedAndTheirPresetsGoBesideThem) {
  TempDir dir;
  Song song;
  dir.write("music/Game.ZIP", makePack(PackKind::Zip, {{"disc 1/song.vgz", gzip(song.vgm())}}));
  CliResult r = cli(dir.path(), {"music"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "OK: Processing 'music/Game.ZIP/disc 1/song.vgz' (VGM v1.71)\n"
                   "OK: 2 OPN instrument(s) were found\n"
                   "OK: Added 'music/Game/song_0' to bank\n"
                   "OK: Added 'music/Game/song_1' to bank\n");
  std::set<std::string> expected = {"music/Game.ZIP"};
  for (const char* stem : {"music/Game/song_0", "music/Game/song_1"})
    for (const char* ext : {".vgi", ".tfi", ".tyi", ".eif", ".dmp", ".y12"}) expected.insert(std::string(stem) + ext);
  EXPECT_EQ(filesIn(dir.path()), expected);
  EXPECT_EQ(readFile(dir.path() / "music/Game/song_1.vgi"), vgiBytes(song.lead));

  // One bank per game: named from the member's GD3 game title, its
  // instruments from the track title.
  dir.write("titled.zip", makePack(PackKind::Zip, {{"a.vgm", withGd3(song.vgm(), {u"Intro", u"", u"Some: Game"})}}));
  r = cli(dir.path(), {"--bank-per", "game", "--formats", "btb", "--out-dir", "out", "titled.zip"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "OK: Processing 'titled.zip/a.vgm' (VGM v1.71)\n"
                   "OK: 2 OPN instrument(s) were found\n"
                   "OK: Added 'out/a_0' to bank\n"
                   "OK: Added 'out/a_1' to bank\n"
                   "OK: Saved bank 'out/Some_ Game.btb' (2 instrument(s))\n");
  const CapturedPatch bass = captured(song.bass), lead = captured(song.lead);
  const NamedPatch bank[] = {{&bass, "Intro 0"}, {&lead, "Intro 1"}};
  EXPECT_EQ(readFile(dir.path() / "out/Some_ Game.btb"), btbBytes(bank));
  EXPECT_NE(cli(dir.path(), {"--bank-per", "album", "titled.zip"}).status, 0);

  // A pack that cannot be read fails the run, named with why.
  dir.write("bad.7z", {'n', 'o', 'p', 'e'});
  r = cli(dir.path(), {"--dry-run", "bad.7z", "music"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tonecap-cli: bad.7z: damaged pack: Unrecognized archive format\n");
}

// The run's text file, when the first source is a member of a pack, goes
// where the pack's presets go.
TEST(Cli, TextOfARunThatStartsInAPackGoesBesideItsPresets) {
  TempDir dir;
  FmPatch plain = samplePatch(11);
  for (auto& op : plain.op) op.ssg_eg = 0;  // PMD has none
  dir.write("good.zip", makePack(PackKind::Zip, {{"a0.vgm", VgmBuilder().patch(0, plain).keyOn(0).end().build()}}));
  const CliResult r = cli(dir.path(), {"--formats", "vgi", "--text", "pmd", "good.zip"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"good.zip", "good/a0.mml", "good/a0_0.vgi"}));
  EXPECT_NE(r.out.find("OK: Saved 'good/a0.mml' (1 "), std::string::npos) << r.out;
}

TEST(Cli, OutDirBankAndReport) {
  TempDir dir;
  Song song;
  dir.write("a/song.vgm", song.vgm());
  dir.write("b/song.vgm", VgmBuilder().patch(0, samplePatch(3)).keyOn(0).end().build());
  CliResult r = cli(dir.path(), {"--formats", "tfi,GYB", "--out-dir", "out", "--report", "report.json", "a/song.vgm",
                                 "b/song.vgm"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> out = filesIn(dir.path() / "out");
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(*out.begin(), out.begin()->substr(0, 5) == "bank-" ? *out.begin() : "bank-*.gyb");
  EXPECT_TRUE(out.count("song_0.tfi") && out.count("song_1.tfi") && out.count("song_2.tfi"));

  auto text = readFile(dir.path() / "report.json");
  auto j = nlohmann::json::parse(text.begin(), text.end());
  EXPECT_EQ(j["files"], (nlohmann::json{"a/song.vgm", "b/song.vgm"}));
  EXPECT_EQ(j["instruments"].size(), 4u);
  EXPECT_EQ(j["instruments"][2]["op"][0]["tl"], 10);
  EXPECT_EQ(j["instruments"][3]["file_id"], 1);
  ASSERT_EQ(j["masters"].size(), 3u);
  EXPECT_EQ(j["masters"][1]["base_path"], "out/song_1");
  EXPECT_EQ(j["masters"][1]["loudness"], 4 * 117);
  EXPECT_EQ(j["masters"][2]["source"], "b/song.vgm");
  EXPECT_EQ(j["summary"]["write_failures"], 0);
  EXPECT_EQ(j["summary"]["masters_written"], 3);
}

// Banks in, banks out: each bank converted entry for entry into the chosen
// bank format, its entries in the report; with --merge the same entries go
// through the masters instead.
TEST(Cli, BanksAreConvertedEntryForEntryOrMerged) {
  TempDir dir;
  FmPatch two;
  two.family = Family::OPL;
  two.ops = 2;
  two.fb = 3;
  two.op[0] = FmOperator{.mul = 1, .tl = 20, .ar = 15, .d1r = 4, .d1l = 2, .rr = 5};
  two.op[1] = FmOperator{.mul = 2, .tl = 0, .ar = 14, .d1r = 3, .d1l = 1, .rr = 6};
  FmPatch other = two;
  other.op[0].mul = 7;
  const CapturedPatch a = captured(two), b = captured(other);
  const std::vector<NamedPatch> named = {{&a, "Piano"}, {&b, "Organ"}};
  dir.write("in/gm.wopl", woplBytes(named));
  dir.write("in/one.sbi", sbiBytes(b, "Organ"));
  CliResult r = cli(dir.path(), {"--formats", "wopl", "--out-dir", "out", "--report", "report.json", "in/gm.wopl",
                                 "in/one.sbi"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(filesIn(dir.path() / "out"), (std::set<std::string>{"gm.wopl", "one.wopl"}));
  const ReadResult back = findInputFormat("wopl")->read(readFile(dir.path() / "out/gm.wopl"));
  ASSERT_EQ(back.entries.size(), 2u);
  EXPECT_EQ(back.entries[0].patch, two);
  EXPECT_EQ(back.entries[1].name, "Organ");
  auto text = readFile(dir.path() / "report.json");
  auto j = nlohmann::json::parse(text.begin(), text.end());
  ASSERT_EQ(j["inputs"].size(), 3u);
  EXPECT_EQ(j["inputs"][1]["file"], "in/gm.wopl");
  EXPECT_EQ(j["inputs"][1]["format"], "wopl");
  EXPECT_EQ(j["inputs"][1]["entry"], 1);
  EXPECT_EQ(j["inputs"][1]["name"], "Organ");
  EXPECT_EQ(j["summary"]["converted"][0]["path"], "out/gm.wopl");

  // Merged: the SBI's entry is the bank's second; two masters in all.
  CliResult m = cli(dir.path(), {"--formats", "sbi", "--merge", "--chips", "ym3812", "--out-dir", "merged",
                                 "in/gm.wopl", "in/one.sbi"});
  EXPECT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(filesIn(dir.path() / "merged"), (std::set<std::string>{"gm_opl0.sbi", "gm_opl1.sbi"}));
}

TEST(Cli, EveryChipOfAPairIntoTheReport) {
  TempDir dir;
  Song song;
  VgmBuilder v;
  v.patch(0, song.bass).keyOn(0);
  // The second YM2612 plays the lead; the YM2151 one voice, its LFO set.
  for (const auto& w : std::vector<std::array<uint8_t, 3>>{{0xA2, 0x40, 5}, {0xA2, 0x50, 0x1F}, {0xA2, 0xB0, 7},
                                                          {0xA2, 0x28, 0xF0}, {0x54, 0x18, 0x42}, {0x54, 0x20, 0xC7},
                                                          {0x54, 0x60, 9}, {0x54, 0x80, 0x5F}, {0x54, 0xC0, 0x81},
                                                          {0x54, 0x08, 0x78}})
    v.raw({w[0], w[1], w[2]});
  dir.write("song.vgm", v.end().build());

  CliResult r = cli(dir.path(), {"--chips", "all", "--dual", "--report", "r.json", "song.vgm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("OK: 2 OPN instrument(s) were found\nOK: 1 OPM instrument(s) were found\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::exists(dir.path() / "song_opm0.opm"));
  auto text = readFile(dir.path() / "r.json");
  auto j = nlohmann::json::parse(text.begin(), text.end());
  ASSERT_EQ(j["instruments"].size(), 3u);
  EXPECT_EQ(j["instruments"][1]["chip"], "YM2612");
  EXPECT_EQ(j["instruments"][1]["chip_index"], 1);
  EXPECT_EQ(j["instruments"][1]["family"], "OPN");
  const auto& opm = j["instruments"][2];
  EXPECT_EQ(opm["family"], "OPM");
  EXPECT_EQ(opm["chip"], "YM2151");
  EXPECT_EQ(opm["con"], 7);
  EXPECT_EQ(opm["op"][0]["ks"], 1);
  EXPECT_EQ(opm["op"][0]["dt2"], 2);
  EXPECT_EQ(opm["lfo"]["lfrq"], 0x42);
  EXPECT_EQ(j["masters"][2]["base_path"], "song_opm0");
  EXPECT_EQ(j["summary"]["opm_masters_written"], 1);
  EXPECT_EQ(j["formats"], (nlohmann::json{"vgi", "tfi", "tyi", "eif", "dmp", "y12", "opm", "sbi", "opli"}));

  // --formats without opm writes no .opm file.
  fs::remove(dir.path() / "song_opm0.opm");
  r = cli(dir.path(), {"--chips", "ym2151", "--formats", "vgi", "song.vgm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("OPN instrument"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir.path() / "song_opm0.opm"));
}

TEST(Cli, TrackerFormatsAndTheWopnBankBesideTheGybBank) {
  TempDir dir;
  Song song;
  dir.write("song.vgm", song.vgm());
  CliResult r = cli(dir.path(), {"--formats", "FUI,opni,wopn,bti,dmp,gyb", "--dmp-version", "11", "--out-dir", "out",
                                 "--report", "report.json", "song.vgm"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> out = filesIn(dir.path() / "out");
  std::set<std::string> banks;
  for (const std::string& name : out)
    if (name.rfind("bank-", 0) == 0) banks.insert(name.substr(name.find('.')));
  EXPECT_EQ(banks, (std::set<std::string>{".gyb", ".wopn"}));
  for (const char* ext : {".fui", ".opni", ".bti", ".dmp"}) EXPECT_TRUE(out.count(std::string("song_0") + ext)) << ext;
  EXPECT_EQ(readFile(dir.path() / "out" / "song_1.dmp"), dmp11Bytes(song.lead));
  auto text = readFile(dir.path() / "report.json");
  auto j = nlohmann::json::parse(text.begin(), text.end());
  EXPECT_EQ(j["formats"], (nlohmann::json{"dmp", "gyb", "fui", "opni", "wopn", "bti"}));
  EXPECT_EQ(j["dmp_version"], 11);
  EXPECT_NE(j["summary"]["wopn_bank"], nullptr);
}

// Files walked at once join the run in list order: the log, the report and
// every file written are the same for any number of jobs. The set shares
// patches across files, puts a long walk before short ones so that later
// files finish first, and holds a silent patch, a file that is not VGM, a
// refused gzip file and undefined commands.
TEST(Cli, JobsGiveTheSameRunAsOne) {
  TempDir dir;
  const FmPatch silent = [] {
    FmPatch p = samplePatch(40);
    for (auto& o : p.op) o.ar = 0;
    return p;
  }();
  auto songOf = [](std::initializer_list<unsigned> seeds, size_t waits) {
    VgmBuilder b;
    unsigned c = 0;
    for (unsigned s : seeds) b.patch(c % 6, samplePatch(s)).keyOn(c % 6), ++c;
    for (size_t i = 0; i < waits; ++i) b.wait(1);
    return b.end().build();
  };
  dir.write("in/00-long.vgm", songOf({1, 2, 3}, 200000));
  for (unsigned f = 1; f < 12; ++f) {
    auto bytes = songOf({f % 4 + 1, f + 10, f % 3 + 20}, (f * 7919) % 2000);
    dir.write("in/" + std::string(f < 10 ? "0" : "") + std::to_string(f) + "-song.vg" + (f % 2 ? "z" : "m"),
              f % 2 ? gzip(bytes) : bytes);
  }
  dir.write("in/50-silent.vgm", VgmBuilder().patch(0, silent).keyOn(0).patch(1, silent).keyOn(1).end().build());
  dir.write("in/51-notvgm.vgm", {'n', 'o', 'p', 'e'});
  GzipOptions badCrc;
  badCrc.badCrc = true;
  dir.write("in/52-badcrc.vgz", gzip(songOf({30}, 0), badCrc));
  dir.write("in/53-undefined.vgm", VgmBuilder().raw({0x00, 0x31, 0x2F}).patch(2, samplePatch(2)).keyOn(2).end().build());
  dir.write("in/sub/60-inner.vgm", songOf({5, 31}, 10));

  // Each run writes to "out" and "report.json", which are then moved aside,
  // so that the paths in the log and the report are the same.
  auto runWith = [&](const std::string& jobs) {
    CliResult r = cli(dir.path(), {"--jobs", jobs, "-r", "--formats", "vgi,tfi,tyi,eif,dmp,y12,gyb", "--out-dir",
                                   "out", "--report", "report.json", "in"});
    std::map<std::string, std::vector<uint8_t>> written;  // the bank's name carries the time: left out
    for (const auto& name : filesIn(dir.path() / "out"))
      written[name.rfind("bank-", 0) == 0 ? "bank" + name.substr(name.find_first_of("-.", 5)) : name] =
          readFile(dir.path() / "out" / name);
    auto text = readFile(dir.path() / "report.json");
    auto report = nlohmann::json::parse(text.begin(), text.end());
    report["summary"].erase("bank");
    fs::rename(dir.path() / "out", dir.path() / ("out" + jobs));
    fs::rename(dir.path() / "report.json", dir.path() / ("report" + jobs + ".json"));
    return std::make_tuple(r.status, r.out + r.err, report, written);
  };
  const auto one = runWith("1");
  const auto four = runWith("4");
  EXPECT_EQ(std::get<0>(one), 1) << "the refused files fail the run";
  EXPECT_EQ(std::get<0>(four), std::get<0>(one));
  EXPECT_EQ(std::get<1>(four), std::get<1>(one));
  EXPECT_EQ(std::get<2>(four), std::get<2>(one));
  EXPECT_EQ(std::get<3>(four), std::get<3>(one));
  EXPECT_GT(std::get<3>(one).size(), 60u);
  EXPECT_NE(std::get<1>(one).find("(gzip check failed: CRC-32 mismatch)"), std::string::npos);
}

TEST(Cli, DryRunPrintsTheMastersAndWritesNothing) {
  TempDir dir;
  Song song;
  dir.write("song.vgm", song.vgm());
  CliResult r = cli(dir.path(), {"--dry-run", "--formats", "vgi,gyb", "song.vgm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("    1  YM2612       7       468  song.vgm -> song_1\n"), std::string::npos) << r.out;
  EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"song.vgm"});
}

// The peak of a WAV file's samples in dBFS.
double peakDb(const std::vector<uint8_t>& wav) {
  int peak = 0;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) peak = std::max(peak, std::abs(int(int16_t(wav[i] | wav[i + 1] << 8))));
  return 20 * std::log10(std::max(peak, 1) / 32767.0);
}

TEST(Cli, WavFilesOfEveryMasterSound) {
  TempDir dir;
  Song song;
  dir.write("song.vgm", song.vgm());
  CliResult r = cli(dir.path(), {"--dry-run", "--wav", "notes", "song.vgm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"song.vgm", "notes/song_0.wav", "notes/song_1.wav"}));
  EXPECT_NE(r.out.find("OK: Saved 'notes/song_1.wav'\n"), std::string::npos) << r.out;

  // 1.5 s of 16-bit stereo at 44.1 kHz at the hearing level: peaks at -6 dBFS.
  for (const char* name : {"notes/song_0.wav", "notes/song_1.wav"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> wav = readFile(dir.path() / name);
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ((wav.size() - 44) / 4, 66150u);
    EXPECT_NEAR(peakDb(wav), -6.0, 0.1);
  }

  // As the song set it: the lead's four carriers at tl 10, unscaled.
  r = cli(dir.path(), {"--dry-run", "--wav", "song", "--wav-level", "song", "song.vgm"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* name : {"song_0.wav", "song_1.wav"})
    EXPECT_NE(readFile(dir.path() / "song" / name), readFile(dir.path() / "notes" / name)) << name;
  EXPECT_GT(std::abs(peakDb(readFile(dir.path() / "song/song_1.wav")) + 6.0), 0.5);
  r = cli(dir.path(), {"--dry-run", "--wav", "x", "--wav-level", "loud", "song.vgm"});
  EXPECT_EQ(r.status, 2);
}

TEST(Cli, WavLogsAreTheLogsTheNotesAreRenderedFrom) {
  TempDir dir;
  Song song;
  dir.write("song.vgm", song.vgm());
  CliResult r = cli(dir.path(), {"--dry-run", "--wav", "notes", "--wav-logs", "song.vgm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"song.vgm", "notes/song_0.wav", "notes/song_0.vgm",
                                                        "notes/song_1.wav", "notes/song_1.vgm"}));
  EXPECT_NE(r.out.find("OK: Saved 'notes/song_1.vgm'\n"), std::string::npos) << r.out;
  const std::string helper = (fs::path(TONECAP_CLI_PATH).parent_path() / cli::kRenderHelper).string();
  for (const char* name : {"song_0", "song_1"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> log = readFile(dir.path() / "notes" / (std::string(name) + ".vgm"));
    const std::optional<NoteLog> note = readNoteLog(log);
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->captured.patch.family, Family::OPN);
    // The helper renders the saved log to the very WAV the tool wrote.
    const fs::path again = dir.path() / (std::string(name) + ".wav");
    EXPECT_EQ(cli::runRenderHelper(helper, {{again.string(), log, true}}), std::vector<std::string>{""});
    EXPECT_EQ(readFile(again), readFile(dir.path() / "notes" / (std::string(name) + ".wav")));
  }
  EXPECT_EQ(cli(dir.path(), {"--dry-run", "--wav-logs", "song.vgm"}).status, 2);  // only with --wav
}

TEST(Cli, WavFilesAreTheSameForAnyNumberOfJobs) {
  TempDir dir;
  VgmBuilder b;
  for (unsigned i = 0; i < 5; ++i) b.patch(i, samplePatch(40 + i)).keyOn(i).wait(50).keyOff(i).wait(5);
  dir.write("many.vgm", b.end().build());
  for (const char* jobs : {"1", "3"}) {
    CliResult r = cli(dir.path(), {"--dry-run", "-j", jobs, "--wav", std::string("j") + jobs, "many.vgm"});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  size_t compared = 0;
  for (auto& e : fs::directory_iterator(dir.path() / "j1")) {
    SCOPED_TRACE(e.path().filename().string());
    EXPECT_EQ(readFile(e.path()), readFile(dir.path() / "j3" / e.path().filename()));
    ++compared;
  }
  EXPECT_EQ(compared, 5u);
}

TEST(Cli, ExitStatus) {
  TempDir dir;
  Song song;
  dir.write("song.vgm", song.vgm());
  dir.write("notes.txt", {1, 2, 3});
  dir.write("bad.vgm", {'n', 'o'});
  dir.write("bad.s98", gen::S98Builder(3).compressedSize(9).end().build());
  dir.write("blocker", {0});
  auto big = song.vgm();  // a sound file of just over 2 MiB
  big.resize((2 << 20) + 1, 0);
  dir.write("big.vgz", gzip(big));

  struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* errHas;
  } cases[] = {
      {"ok quiet", {"-q", "--formats", "dmp", "song.vgm"}, 0, ""},
      {"no paths", {}, 2, "PATH is required"},
      {"unknown format", {"--formats", "vgm", "song.vgm"}, 2,
       "unknown format in 'vgm'; valid names: vgi, tfi, tyi, eif, dmp, y12, gyb, opm, fui, opni, wopn, bti, sbi, "
       "opli, wopl"},
      {"jobs not a number", {"--jobs", "abc", "song.vgm"}, 2,
       "--jobs: 'abc' is not a number of jobs: give a whole number from 1 to 1024"},
      {"max-image out of range", {"--max-image", "0", "song.vgm"}, 2,
       "--max-image: '0' is not a size in MiB: give a whole number from 1 to 4096"},
      {"unknown chip", {"--chips", "ym2612,ymf271", "song.vgm"}, 2,
       "valid names: ym2612, ym2203, ym2608, ym2610, ym2151, ym3526, ym3812, y8950, ymf262, ymf278b, ym2413, all"},
      {"unknown option", {"--frobnicate", "song.vgm"}, 2, "frobnicate"},
      {"dmp version", {"--dmp-version", "9", "song.vgm"}, 2, "--dmp-version: '9' is not a DMP version: give 7 or 11"},
      {"missing path", {"--formats", "dmp", "song.vgm", "missing.vgm"}, 1, "no such file or folder: missing.vgm"},
      {"unsupported extension", {"--formats", "dmp", "song.vgm", "notes.txt"}, 1,
       "File \"notes.txt\" does not have a supported extension!"},
      {"rejected file", {"--formats", "dmp", "song.vgm", "bad.vgm"}, 1, ""},
      {"rejected file, quiet", {"-q", "--formats", "dmp", "song.vgm", "bad.vgm"}, 1, "bad.vgm: not VGM\n"},
      {"rejected s98", {"--formats", "dmp", "song.vgm", "bad.s98"}, 1, "bad.s98: S98 check failed"},
      {"within --max-image", {"--dry-run", "--max-image", "3", "big.vgz"}, 0, ""},
      {"unpacks past --max-image", {"--dry-run", "--max-image", "2", "big.vgz"}, 1, ""},
      {"nothing supported", {"notes.txt"}, 1, "No supported files found."},
      {"out-dir is a file", {"--out-dir", "blocker", "song.vgm"}, 1, "output folder"},
      {"report cannot be written", {"--formats", "dmp", "--report", "blocker/r.json", "song.vgm"}, 1, "report"},
  };
  for (const auto& c : cases) {
    CliResult r = cli(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << c.name << "\n" << r.err;
    if (std::string(c.name) == "ok quiet") {
      EXPECT_EQ(r.out, "");
    }
  }

  // The help names every kind of input it takes.
  CliResult help = cli(dir.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* kind :
       {"VGM", "VGZ", "S98", "GYM", "GYMX", ".vgm.gz", ".s98", ".gym", "any letter case", "AdLib music files", ".dro"})
    EXPECT_NE(help.out.find(kind), std::string::npos) << kind;
}

// Key-ons of chips a --chips list leaves out are named on the error stream,
// once per file with the option that captures them; the log is unchanged.
TEST(Cli, ChipsLeftOutAreNamedOnTheErrorStream) {
  TempDir dir;
  Song song;
  auto opna = gen::S98Builder(3).device(gen::s98::kOpna, 7987200).device(gen::s98::kOpn2, 7670454);
  opna.patch(0, 0, song.bass).keyOn(0, 0).keyOn(0, 1).patch(1, 1, song.lead).keyOn(1, 1).end();
  dir.write("pc98.s98", opna.build());
  auto dual = VgmBuilder().patch(0, song.bass).keyOn(0).raw({0xA2, 0x28, 0xF0}).end().build();
  dir.write("dual.vgm", dual);

  CliResult firstYm2612 = cli(dir.path(), {"--dry-run", "--chips", "ym2612", "pc98.s98", "dual.vgm"});
  EXPECT_EQ(firstYm2612.status, 0) << firstYm2612.err;
  EXPECT_EQ(firstYm2612.err,
            "tonecap-cli: pc98.s98: YM2608 key-ons not captured (--chips ym2608 captures them)\n"
            "tonecap-cli: dual.vgm: second YM2612 key-ons not captured (--dual captures them)\n");
  EXPECT_EQ(firstYm2612.out.rfind("OK: Processing 'pc98.s98' (S98 v3)\nOK: Processing 'dual.vgm' (VGM v1.71)\n", 0),
            0u)
      << firstYm2612.out;

  CliResult chosen = cli(dir.path(), {"--dry-run", "--chips", "ym2608,ym2612", "--dual", "pc98.s98", "dual.vgm"});
  EXPECT_EQ(chosen.status, 0);
  EXPECT_EQ(chosen.err, "");
  CliResult second = cli(dir.path(), {"--dry-run", "--chips", "ym2151", "dual.vgm"});
  EXPECT_EQ(second.err,
            "tonecap-cli: dual.vgm: YM2612 key-ons not captured (--chips ym2612 captures them); "
            "second YM2612 key-ons not captured (--chips ym2612 --dual captures them)\n");

  // OPL chips: a YM3526 drum key-on (0xBD with RHY), a YMF262 key-on on its
  // register set 1.
  dir.write("opl.vgm", VgmBuilder().raw({0x5B, 0xBD, 0x30, 0x5F, 0x05, 0x01, 0x5F, 0xB4, 0x31}).end().build());
  CliResult opl = cli(dir.path(), {"--dry-run", "--chips", "ym2612", "opl.vgm"});
  EXPECT_EQ(opl.err,
            "tonecap-cli: opl.vgm: YM3526 key-ons not captured (--chips ym3526 captures them); "
            "YMF262 key-ons not captured (--chips ymf262 captures them)\n");
  EXPECT_EQ(cli(dir.path(), {"--dry-run", "--chips", "ym3526,ymf262", "opl.vgm"}).err, "");
}

std::vector<uint8_t> opllSong();

// Without --chips every FM chip a log uses is captured, the second of a pair
// too: an MSX folder gives its YM2413 instruments, a PC-98 log its YM2608
// ones. --chips ym2612 is the first YM2612 alone.
TEST(Cli, EveryChipALogUsesIsCapturedByDefault) {
  TempDir dir;
  Song song;
  dir.write("msx/song.vgm", opllSong());
  auto opna = gen::S98Builder(3).device(gen::s98::kOpna, 7987200);
  opna.patch(0, 0, song.bass).keyOn(0, 0).end();
  dir.write("pc98.s98", opna.build());
  VgmBuilder dual;
  dual.patch(0, song.lead).keyOn(0);
  for (const gen::RegWrite& w : gen::opnPatchWrites(0, samplePatch(13)))
    dual.raw({uint8_t(0xA2 + w.port), w.reg, w.value});
  dir.write("dual.vgm", dual.raw({0xA2, 0x28, 0xF0}).end().build());

  CliResult r = cli(dir.path(), {"--out-dir", "out", "msx"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("OK: 3 OPLL instrument(s) were found\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(dir.path() / "out/song_opll0.sbi"));
  EXPECT_TRUE(fs::exists(dir.path() / "out/song_opll1.opli"));

  r = cli(dir.path(), {"--dry-run", "pc98.s98", "dual.vgm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("YM2608 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("YM2612#2 "), std::string::npos) << r.out;

  // The first version's choice, on request.
  r = cli(dir.path(), {"--dry-run", "--chips", "YM2612", "msx", "dual.vgm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "tonecap-cli: msx/song.vgm: YM2413 key-ons not captured (--chips ym2413 captures them)\n"
                   "tonecap-cli: dual.vgm: second YM2612 key-ons not captured (--dual captures them)\n");
  EXPECT_EQ(r.out.find("OPLL"), std::string::npos) << r.out;

  const CliResult help = cli(dir.path(), {"--help"});
  EXPECT_NE(help.out.find("default: every FM chip a log uses, first and second chips alike; --chips ym2612 "
                          "captures the first YM2612 alone"),
            std::string::npos)
      << help.out;
}

// What fails is named on the error stream with the system's reason, quiet or
// not; a folder without logs deep in a -r walk is no failure.
TEST(Cli, EveryFailureIsNamedOnTheErrorStream) {
  TempDir dir;
  Song song;
  dir.write("song.vgm", song.vgm());
  dir.write("blocker", {0});

  // A --wav folder that cannot be made: named once, no WAV tried.
  CliResult r = cli(dir.path(), {"-q", "--dry-run", "--wav", "blocker/notes", "song.vgm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tonecap-cli: cannot create the WAV folder blocker/notes: Not a directory; no WAV file written\n");
  r = cli(dir.path(), {"-q", "--formats", "dmp", "--out-dir", "blocker/out", "song.vgm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tonecap-cli: cannot create the output folder blocker/out: Not a directory\n");

  // Each WAV that cannot be written, with why, under -q too.
  fs::create_directories(dir.path() / "notes/song_1.wav");
  r = cli(dir.path(), {"-q", "--dry-run", "--wav", "notes", "song.vgm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("tonecap-cli: notes/song_1.wav: WAV file not written: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("notes/song_0.wav"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("tonecap-cli: 1 WAV file(s) could not be written\n"), std::string::npos) << r.err;

  // -r over a tree with an empty leaf and a folder of pictures: the logs
  // are walked, the run succeeds and says nothing on the error stream.
  dir.write("tree/a/song.vgm", song.vgm());
  fs::create_directories(dir.path() / "tree/a/empty");
  dir.write("tree/art/cover.jpg", {0xFF, 0xD8});
  r = cli(dir.path(), {"--dry-run", "-r", "tree"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("No logs in 'tree/a/empty'\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("No logs in 'tree/art'\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ERR"), std::string::npos) << r.out;

  // A folder named on the command line with nothing to walk fails, named.
  r = cli(dir.path(), {"-q", "--dry-run", "-r", "tree/art", "song.vgm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tonecap-cli: tree/art: no logs in it\n");
}

// A zip of cover art beside the logs is passed over in a folder walk; named
// on the command line it still fails the run.
TEST(Cli, APackWithoutLogsInAFolderWalkIsPassedOver) {
  TempDir dir;
  Song song;
  dir.write("music/song.vgm", song.vgm());
  dir.write("music/cover.zip", makePack(PackKind::Zip, {{"front.jpg", {0xFF, 0xD8, 0xFF}}}));
  CliResult r = cli(dir.path(), {"-q", "--dry-run", "music"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "tonecap-cli: music/cover.zip: no logs in it, passed over\n");
  r = cli(dir.path(), {"-q", "--dry-run", "-r", "."});
  EXPECT_EQ(r.status, 0) << r.err;

  r = cli(dir.path(), {"-q", "--dry-run", "music/song.vgm", "music/cover.zip"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tonecap-cli: music/cover.zip: no logs in it\n");
}

// Options in any letter case, options that do nothing, names that would
// clash or mean nothing, and paths as long as the system takes.
TEST(Cli, SmallThingsSaidAndTaken) {
  TempDir dir;
  Song song;
  dir.write("song.vgm", song.vgm());
  dir.write("dots.vgm", withGd3(song.vgm(), {u"..", u"", u"..", u""}));
  const std::string mine = "label = Mine\n[voice]\nv{number} {alg}\n[operator]\n {tl}\n";
  dir.write("d/PMD2.dialect", std::vector<uint8_t>(mine.begin(), mine.end()));
  dir.write("d/pmd2.dialect", std::vector<uint8_t>(mine.begin(), mine.end()));
  dir.write("msx.vgm", opllSong());  // no OPN master: nothing for PMD
  // A folder path of about 4,050 bytes, within the system's 4,095.
  std::string deep = "deep";
  while (deep.size() < 4020) deep += "/" + std::string(200, 'd');
  dir.write(deep + "/pack.zip", makePack(PackKind::Zip, {{"song.vgm", song.vgm()}}));

  struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;  // what standard error holds, or "" for nothing
  } cases[] = {
      {"bank-per in capitals", {"-q", "--formats", "btb", "--bank-per", "SONG", "--out-dir", "o1", "song.vgm"}, 0, ""},
      {"wav-level in capitals", {"-q", "--dry-run", "--wav", "w", "--wav-level", "Song", "song.vgm"}, 0, ""},
      {"wav-level without wav", {"-q", "--dry-run", "--wav-level", "song", "song.vgm"}, 0,
       "tonecap-cli: --wav-level does nothing without --wav\n"},
      {"dialect keys differing in case", {"-q", "--text", "pmd2", "--stdout", "--dialects", "d", "song.vgm"}, 0,
       "tonecap-cli: dialect refused: d/pmd2.dialect: 'pmd2' is already the key of d/PMD2.dialect: rename one of "
       "them\n"
       "tonecap-cli: no master of the run fits the Mine dialect: no text written\n"},  // both use SSG-EG
      {"no master fits the dialect", {"-q", "--text", "pmd", "--stdout", "msx.vgm"}, 0,
       "tonecap-cli: no master of the run fits the PMD dialect: no text written\n"},
      {"titles of dots", {"-q", "--formats", "wopn", "--bank-per", "song", "--out-dir", "o2", "dots.vgm"}, 0, ""},
      {"a pack at a long path", {"-q", "--dry-run", "--report", "long.json", deep + "/pack.zip"}, 0, ""},
  };
  for (const auto& c : cases) {
    const CliResult r = cli(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
  EXPECT_TRUE(fs::exists(dir.path() / "o1/song.btb"));
  EXPECT_TRUE(fs::exists(dir.path() / "w/song_1.wav"));
  EXPECT_EQ(filesIn(dir.path() / "o2"), std::set<std::string>{"dots.wopn"});
  const std::vector<uint8_t> text = readFile(dir.path() / "long.json");
  EXPECT_EQ(nlohmann::json::parse(text.begin(), text.end())["masters"].size(), 2u);

  const CliResult help = cli(dir.path(), {"--help"});
  EXPECT_NE(help.out.find("every master as a 16-bit stereo WAV"), std::string::npos) << help.out;
}

TEST(Cli, FailedPresetWritesFailTheRun) {
  TempDir dir;
  Song song;
  dir.write("song.vgm", song.vgm());
  // A folder where the preset file should go makes its write fail.
  fs::create_directories(dir.path() / "song_0.dmp");
  CliResult r = cli(dir.path(), {"--formats", "dmp", "song.vgm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ERR: Can't save file 'song_0'\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("1 write(s) failed"), std::string::npos) << r.err;  // the one DMP file
}

TEST(Cli, LostOutputFailsTheRun) {
  TempDir dir;
  Song song;
  dir.write("song.vgm", song.vgm());
  struct {
    const char* name;
    std::vector<std::string> args;
    std::string stdoutTo;
    int status;
    const char* errHas;
  } cases[] = {
      {"log to a full disk", {"--formats", "dmp", "song.vgm"}, "/dev/full", 1, "cannot write to standard output"},
      {"table to a full disk", {"--dry-run", "song.vgm"}, "/dev/full", 1, "cannot write to standard output"},
      {"quiet prints nothing to lose", {"-q", "--formats", "dmp", "song.vgm"}, "/dev/full", 0, ""},
      {"report to a full disk", {"-q", "--formats", "dmp", "--report", "/dev/full", "song.vgm"}, "", 1,
       "cannot write the report /dev/full"},
      {"report to a device", {"-q", "--formats", "dmp", "--report", "/dev/null", "song.vgm"}, "", 0, ""},
  };
  for (const auto& c : cases) {
    CliResult r = cli(dir.path(), c.args, c.stdoutTo);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << c.name << "\n" << r.err;
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(Cli, SaysWhyForEveryFileItCannotUse) {
  TempDir dir;
  Song song;
  dir.write("in/UPPER.VGM", song.vgm());
  dir.write("in/lower.vgm", VgmBuilder().patch(0, samplePatch(5)).keyOn(0).end().build());
  ASSERT_EQ(mkfifo((dir.path() / "in/fifo.vgm").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "in/zero.vgz");
  dir.write("in/empty.vgm", {});
  dir.write("in/notvgm.vgm", {'R', 'I', 'F', 'F'});
  std::vector<uint8_t> damaged = gzip(song.vgm());
  damaged.resize(damaged.size() / 2);
  dir.write("in/damaged.vgz", damaged);
  fs::permissions(dir.write("in/secret.vgm", song.vgm()), fs::perms::none);
  fs::create_symlink("gone.vgm", dir.path() / "in/dangling.vgm");
  fs::create_symlink("loop.vgm", dir.path() / "in/loop.vgm");
  // Permission bits do not stop root: run as nobody then.
  const std::string asUser = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  fs::create_directories(dir.path() / "out");
  fs::permissions(dir.path() / "out", fs::perms::all);
  CliResult r = cli(dir.path(), {"-q", "--dry-run", "--report", "out/r.json", "missing.vgm", "in"}, "", asUser);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tonecap-cli: no such file or folder: missing.vgm\n"
                   "tonecap-cli: in/damaged.vgz: damaged gzip\n"
                   "tonecap-cli: in/dangling.vgm: dangling link\n"
                   "tonecap-cli: in/empty.vgm: empty\n"
                   "tonecap-cli: in/fifo.vgm: not a regular file\n"
                   "tonecap-cli: in/loop.vgm: link loop\n"
                   "tonecap-cli: in/notvgm.vgm: not VGM\n"
                   "tonecap-cli: in/secret.vgm: no permission\n"
                   "tonecap-cli: in/zero.vgz: not a regular file\n");
  EXPECT_EQ(r.out, "");  // -q silences standard output only
  auto text = readFile(dir.path() / "out/r.json");
  auto j = nlohmann::json::parse(text.begin(), text.end());
  EXPECT_EQ(j["files"], (nlohmann::json{"in/UPPER.VGM", "in/damaged.vgz", "in/empty.vgm", "in/lower.vgm",
                                        "in/notvgm.vgm", "in/secret.vgm"}));  // both letter cases walked
  EXPECT_EQ(j["masters"].size(), 3u);
  EXPECT_EQ(j["run"]["problems"].size(), 8u);
  EXPECT_EQ(j["run"]["problems"][6]["reason"], "no permission");
  EXPECT_EQ(j["run"]["missing_items"], 1);
  EXPECT_EQ(j["run"]["unusable_files"], 4);

  // A sub-folder that cannot be listed is named too (by an ordinary user:
  // root lists any folder).
  fs::create_directories(dir.path() / "tree/locked");
  dir.write("tree/locked/song.vgm", song.vgm());
  dir.write("tree/open/song.vgm", song.vgm());
  fs::permissions(dir.path() / "tree/locked", fs::perms::none);
  r = cli(dir.path(), {"-q", "--dry-run", "-r", "tree"}, "", asUser);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tonecap-cli: tree/locked: no permission\n");
  fs::permissions(dir.path() / "tree/locked", fs::perms::owner_all);
}

// A folder whose logs all lie in its sub-folders says so, and how to walk them.
TEST(Cli, FolderWithLogsOnlyBelowSaysHowToWalkThem) {
  TempDir dir;
  Song song;
  dir.write("music/a/one.vgm", song.vgm());
  dir.write("music/b/c/two.vgz", gzip(song.vgm()));
  CliResult r = cli(dir.path(), {"-q", "--dry-run", "music"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tonecap-cli: music: no logs here, but 2 in its sub-folders; -r (--recursive) walks them\n"
                   "tonecap-cli: No supported files found.\n");
  EXPECT_EQ(cli(dir.path(), {"-q", "--dry-run", "-r", "music"}).status, 0);
}

TEST(Cli, FilesPastTheMemoryLimitAreRefusedUnread) {
  TempDir dir;
  Song song;
  // A header, then 2 MiB of waits of varied length: packs to less than 1 MiB.
  std::vector<uint8_t> big = VgmBuilder().build();
  for (uint32_t x = 1; big.size() < (2u << 20);) {
    x = x * 1103515245 + 12345;
    big.insert(big.end(), {0x61, static_cast<uint8_t>(x >> 28), 0x00});
  }
  dir.write("big.vgm", big);
  dir.write("packed.vgz", gzip(big));
  ASSERT_LT(gzip(big).size(), 1u << 20);
  dir.write("song.vgm", song.vgm());
  CliResult r = cli(dir.path(), {"-q", "--max-image", "1", "--formats", "dmp", "big.vgm", "packed.vgz", "song.vgm"});
  EXPECT_EQ(r.status, 1);
  const std::string size = std::to_string(big.size());
  EXPECT_EQ(r.err, "tonecap-cli: big.vgm: too large: " + size + " bytes, more than the memory limit of 1 MiB\n"
                   "tonecap-cli: packed.vgz: too large: unpacks to " + size +
                       " bytes, more than the memory limit of 1 MiB\n");
  EXPECT_TRUE(fs::exists(dir.path() / "song_0.dmp"));
  EXPECT_EQ(cli(dir.path(), {"-q", "--formats", "dmp", "big.vgm", "packed.vgz"}).status, 0);  // the default takes them
}

TEST(Cli, ReportGivesWhatWasWrittenPerMaster) {
  TempDir dir;
  Song song;
  dir.write("song.vgm", song.vgm());
  dir.write("ro/song.vgm", song.vgm());
  fs::create_directories(dir.path() / "song_1.tfi");  // the second master's TFI cannot be written
  CliResult r = cli(dir.path(), {"-q", "--formats", "vgi,tfi", "--report", "r.json", "song.vgm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tonecap-cli: song_1.tfi: TFI file not written: Is a directory\n"
                   "tonecap-cli: 1 write(s) failed, 0 master(s) skipped\n");
  auto text = readFile(dir.path() / "r.json");
  auto j = nlohmann::json::parse(text.begin(), text.end());
  ASSERT_EQ(j["masters"].size(), 2u);
  EXPECT_EQ(j["masters"][0]["formats_written"], (nlohmann::json{"vgi", "tfi"}));
  EXPECT_EQ(j["masters"][0]["formats_failed"], nlohmann::json::array());
  EXPECT_EQ(j["masters"][1]["formats_written"], nlohmann::json{"vgi"});
  EXPECT_EQ(j["masters"][1]["formats_failed"], nlohmann::json{"tfi"});
  EXPECT_EQ(j["summary"]["masters_written"], 2);
  // Where each was first keyed on and how it was played: the lead's loud
  // capture on channel index 1, once, with no pitch written (f-number 0).
  const nlohmann::json history = {{"channel", 1}, {"first_key_on_samples", 0}, {"key_ons", 1},
                                  {"note_low", 0}, {"note_high", 0}};
  for (const auto& [key, value] : history.items()) {
    EXPECT_EQ(j["masters"][1][key], value) << key;
    EXPECT_EQ(j["instruments"][2][key], value) << key;
  }

  // On a read-only folder nothing is written and nothing counted.
  ASSERT_TRUE(makeReadOnly(dir.path() / "ro"));
  r = cli(dir.path(), {"-q", "--formats", "vgi,tfi", "--report", "/dev/stdout", "ro/song.vgm"});
  EXPECT_EQ(r.status, 1);
  j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["summary"]["masters_written"], 0);
  EXPECT_EQ(j["summary"]["write_failures"], 4);
  EXPECT_EQ(j["masters"][0]["formats_failed"], (nlohmann::json{"vgi", "tfi"}));
}

// A YM2413 song: the user patch at volumes 8 and 2, ROM voice 5, the snare drum.
std::vector<uint8_t> opllSong() {
  VgmBuilder b;
  b.clocks({{0x10, 3579545}});
  const uint8_t user[8] = {0x71, 0x21, 0x1C, 0x07, 0xF2, 0xF5, 0x13, 0x17};
  for (uint8_t r = 0; r < 8; ++r) b.opll(r, user[r]);
  auto note = [&b](uint8_t c, uint8_t instrument, uint8_t volume) {
    // C3: f-number 172 at block 3, keyed on for 500 samples.
    b.opll(0x30 + c, static_cast<uint8_t>(instrument << 4 | volume)).opll(0x10 + c, 0xAC);
    b.opll(0x20 + c, 0x16).wait(500).opll(0x20 + c, 0x06);
  };
  note(0, 0, 8);
  note(0, 0, 2);
  note(1, 5, 0);
  b.opll(0x0E, 0x20).opll(0x37, 0x04).opll(0x0E, 0x28);
  return b.end().build();
}

double wavLevel(const std::vector<uint8_t>& wav) {
  double sum = 0;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) {
    const double x = int16_t(wav[i] | wav[i + 1] << 8);
    sum += x * x;
  }
  return wav.size() > 44 ? std::sqrt(sum / double((wav.size() - 44) / 2)) : 0;
}

TEST(Cli, OpllMastersReportFilesAndNotes) {
  TempDir dir;
  dir.write("song.vgm", opllSong());
  CliResult r = cli(dir.path(), {"--chips", "ym2413", "--formats", "fui,dmp", "--dmp-version", "11", "--out-dir",
                                 "out", "--report", "r.json", "--wav", "notes", "song.vgm"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* line : {"OK: 3 OPLL instrument(s) were found\n", "OK: Saved 'out/song_opll0.fui'\n",
                           "OK: Saved 'out/song_opll1.dmp'\n", "SKIP: out/song_opll2.dmp (DMP has no OPLL drums)\n",
                           "OK: Saved 'notes/song_opll2.wav'\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;

  const std::vector<uint8_t> text = readFile(dir.path() / "r.json");
  const auto j = nlohmann::ordered_json::parse(text.begin(), text.end());
  ASSERT_EQ(j["instruments"].size(), 3u);
  const auto& user = j["instruments"][0];
  EXPECT_EQ(user["family"], "OPLL");
  EXPECT_EQ(user["chip"], "YM2413");
  EXPECT_EQ(user["chip_index"], 0);
  EXPECT_EQ(user["preset"], 0);
  EXPECT_EQ(user["rhythm"], "");
  EXPECT_EQ(user["fb"], 7);
  EXPECT_EQ(user["volume"], 2);  // the loudest of its two
  EXPECT_EQ(user["key_ons"], 2);
  ASSERT_EQ(user["op"].size(), 2u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : user["op"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"am", "vib", "egt", "ksr", "mul", "ksl", "tl", "ar", "dr", "sl", "rr"}));
  EXPECT_EQ(user["op"][0]["tl"], 0x1C);
  EXPECT_EQ(user["op"][1]["tl"], 0);
  EXPECT_EQ(user["op"][1]["dr"], 5);
  EXPECT_EQ(j["instruments"][1]["preset"], 5);
  EXPECT_EQ(j["instruments"][2]["rhythm"], "sd");
  EXPECT_EQ(j["instruments"][2]["op"].size(), 1u);
  EXPECT_EQ(j["summary"]["opll_groups"], 3);
  EXPECT_EQ(j["summary"]["opll_masters_written"], 3);
  EXPECT_EQ(j["masters"][2]["loudness"], 12);  // volume 4

  // The snare is short and plays at volume 4: quieter over the whole note.
  const double least[3] = {300.0, 300.0, 50.0};
  for (int g = 0; g < 3; ++g) {
    const std::string wav = "notes/song_opll" + std::to_string(g) + ".wav";
    EXPECT_GT(wavLevel(readFile(dir.path() / wav)), least[g]) << wav;
  }
}

// With the OPL formats on, the user patch and the ROM voice are written as
// their nearest OPL2 patch and go into the WOPL bank; the snare is skipped.
TEST(Cli, OpllMastersAsOpl2InTheOplFormats) {
  TempDir dir;
  dir.write("song.vgm", opllSong());
  CliResult r = cli(dir.path(), {"--chips", "ym2413", "--formats", "sbi,opli,wopl", "--out-dir", "out", "--report",
                                 "r.json", "song.vgm"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* line : {"OK: Saved 'out/song_opll0.sbi'\n", "OK: Saved 'out/song_opll0.opli'\n",
                           "OK: Saved 'out/song_opll1.sbi'\n", "OK: Saved 'out/song_opll1.opli'\n",
                           "SKIP: out/song_opll2.sbi (SBI has no OPLL drums)\n",
                           "SKIP: out/song_opll2.opli (OPLI has no OPLL drums)\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "song_opll2.sbi"));

  // The user patch {0x71, 0x21, 0x1C, 0x07, ...} keyed at volumes 8 and 2:
  // the carrier's 0x40 is ksl 0, tl 2 x 4.
  const std::vector<uint8_t> sbi = readFile(dir.path() / "out" / "song_opll0.sbi");
  ASSERT_EQ(sbi.size(), 52u);
  EXPECT_EQ(sbi[36], 0x71);
  EXPECT_EQ(sbi[37], 0x21);
  EXPECT_EQ(sbi[38], 0x1C);
  EXPECT_EQ(sbi[39], 0x08);
  EXPECT_EQ(sbi[46], 0x0E);  // fb 7, FM

  const std::vector<uint8_t> text = readFile(dir.path() / "r.json");
  const auto j = nlohmann::json::parse(text.begin(), text.end());
  const std::string bankPath = j["summary"]["wopl_bank"];
  const std::vector<uint8_t> bank = readFile(dir.path() / bankPath);
  ASSERT_EQ(bank.size(), 19u + 34 * 2 + 66 * 128 * 2);  // one melodic bank, one (empty) percussion bank
  const size_t entries = 19 + 34 * 2;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bank[entries])), "song_opll0");
  EXPECT_EQ(bank[entries + 42 + 1], 0x08);  // C1's 0x40
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bank[entries + 66])), "song_opll1");
  EXPECT_EQ(bank[entries + 66 * 2 + 39], 0x04);  // the third slot blank
}

// A YM3812 two-operator note and a YMF262 four-operator one: each master's
// WAV file sounds, brought to the hearing level.
TEST(Cli, OplMastersHaveWavFiles) {
  TempDir dir;
  VgmBuilder b;
  b.clocks({{0x50, 3579545}, {0x5C, 14318180}});
  // Modulator at tl 32, carrier at tl 10; both sustain; A4-ish at block 4.
  const std::vector<uint8_t> two = {0x20, 0x21, 0x23, 0x21, 0x40, 0x20, 0x43, 0x0A, 0x60, 0xF2,
                                    0x63, 0xF2, 0x80, 0x35, 0x83, 0x35, 0xC0, 0x34, 0xA0, 0x44};
  for (size_t i = 0; i < two.size(); i += 2) b.raw({0x5A, two[i], two[i + 1]});
  b.raw({0x5A, 0xB0, 0x32}).wait(4410).raw({0x5A, 0xB0, 0x12});
  b.raw({0x5F, 0x05, 0x01, 0x5F, 0x04, 0x01});
  for (uint8_t slot : {0x00, 0x03, 0x08, 0x0B}) b.raw({0x5E, uint8_t(0x20 + slot), 0x21, 0x5E, uint8_t(0x40 + slot), 0x18,
                                                         0x5E, uint8_t(0x60 + slot), 0xF4, 0x5E, uint8_t(0x80 + slot), 0x26});
  b.raw({0x5E, 0xC0, 0x32, 0x5E, 0xC3, 0x30, 0x5E, 0xA0, 0x44, 0x5E, 0xB0, 0x32}).wait(4410).raw({0x5E, 0xB0, 0x12});
  dir.write("opl.vgm", b.end().build());
  CliResult r = cli(dir.path(), {"--dry-run", "--chips", "ym3812,ymf262", "--report", "r.json", "--wav", "notes",
                                 "opl.vgm"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> text = readFile(dir.path() / "r.json");
  const auto j = nlohmann::json::parse(text.begin(), text.end());
  ASSERT_EQ(j["instruments"].size(), 2u);
  EXPECT_EQ(j["instruments"][1]["op"].size(), 4u);
  size_t wavs = 0;
  for (auto& e : fs::directory_iterator(dir.path() / "notes")) {
    SCOPED_TRACE(e.path().filename().string());
    const std::vector<uint8_t> wav = readFile(e.path());
    EXPECT_EQ((wav.size() - 44) / 4, 66150u);
    EXPECT_NEAR(peakDb(wav), -6.0, 0.1);
    EXPECT_NE(r.out.find("OK: Saved 'notes/" + e.path().filename().string() + "'\n"), std::string::npos) << r.out;
    ++wavs;
  }
  EXPECT_EQ(wavs, 2u);
}

// A YM2151 note: its master's WAV file sounds, brought to the hearing level.
TEST(Cli, OpmMastersHaveWavFiles) {
  TempDir dir;
  VgmBuilder b;
  b.clocks({{0x30, 3579545}});
  // Algorithm 4 (two carriers, C1 and C2), every operator a plain envelope.
  auto opm = [&b](uint8_t reg, uint8_t value) { b.raw({0x54, reg, value}); };
  opm(0x20, 0xE4);
  for (uint8_t s = 0; s < 4; ++s) {
    opm(uint8_t(0x40 + 8 * s), 0x12), opm(uint8_t(0x60 + 8 * s), uint8_t(s & 2 ? 12 : 30));
    opm(uint8_t(0x80 + 8 * s), 0x1C), opm(uint8_t(0xA0 + 8 * s), 0x04);
    opm(uint8_t(0xC0 + 8 * s), 0x40), opm(uint8_t(0xE0 + 8 * s), 0x27);
  }
  opm(0x28, 0x4A), opm(0x08, 0x78);
  b.wait(4410);
  opm(0x08, 0x00);
  dir.write("opm.vgm", b.end().build());
  CliResult r = cli(dir.path(), {"--dry-run", "--chips", "ym2151", "--wav", "notes", "opm.vgm"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> wav = readFile(dir.path() / "notes/opm_opm0.wav");
  ASSERT_GT(wav.size(), 44u) << r.out;
  EXPECT_EQ((wav.size() - 44) / 4, 66150u);
  EXPECT_NEAR(peakDb(wav), -6.0, 0.1);
  EXPECT_NE(r.out.find("OK: Saved 'notes/opm_opm0.wav'\n"), std::string::npos) << r.out;
}

TEST(Cli, RenderHelperPlaysOnlyTheToolsNoteLogs) {
  TempDir dir;
  const std::string helper = (fs::path(TONECAP_CLI_PATH).parent_path() / cli::kRenderHelper).string();
  CapturedPatch c;
  c.patch = opllPatchFromRegisters({0x71, 0x21, 0x1C, 0x07, 0xF2, 0xF5, 0x13, 0x17});
  c.chip = {ChipType::YM2413, 0};
  const std::vector<uint8_t> note = noteLog(c, {});
  std::vector<uint8_t> foreign = note;
  foreign.insert(foreign.begin() + 0x100, {0x50, 0x9F});  // one PSG write more
  const std::vector<uint8_t> song = VgmBuilder().patch(0, samplePatch(1)).keyOn(0).wait(4410).end().build();
  const fs::path a = dir.path() / "a.wav", b = dir.path() / "b.wav", s = dir.path() / "s.wav";
  const std::vector<std::string> answers =
      cli::runRenderHelper(helper, {{a.string(), note}, {b.string(), foreign}, {s.string(), song}});
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], "");
  EXPECT_EQ(answers[1].rfind("not a note log", 0), 0u) << answers[1];
  EXPECT_EQ(answers[2], "not a note log of tonecap-cli");  // a YM2612 log the tool did not build
  EXPECT_GT(wavLevel(readFile(a)), 300.0);
  EXPECT_FALSE(fs::exists(b));
  EXPECT_FALSE(fs::exists(s));
}

}  // namespace
}  // namespace tonecap::test

namespace tonecap::test {
namespace {

// The song with no SSG-EG, which PMD and the templates below cannot hold.
Song plainSong() {
  Song song;
  for (FmPatch* p : {&song.bass, &song.lead, &song.leadSoft})
    for (FmOperator& o : p->op) o.ssg_eg = 0;
  return song;
}

FmPatch plainPatch(unsigned seed) {
  FmPatch p = samplePatch(seed);
  for (FmOperator& o : p.op) o.ssg_eg = 0;
  return p;
}

TEST(CliText, OneTextFilePerRunNeverReplacingAFile) {
  TempDir dir;
  const Song song = plainSong();
  dir.write("a/song.vgm", song.vgm());
  dir.write("b/other.vgm", VgmBuilder().patch(0, plainPatch(3)).keyOn(0).end().build());
  dir.write("a/song.mml", std::vector<uint8_t>{'m', 'i', 'n', 'e'});  // the user's own MML source
  CliResult r = cli(dir.path(), {"--formats", "tfi", "--text", "PMD", "a/song.vgm", "b/other.vgm"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Named after the run's first source, beside it; song.mml stays as it was.
  EXPECT_EQ(readFile(dir.path() / "a/song.mml"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
  const std::vector<uint8_t> bytes = readFile(dir.path() / "a/song-2.mml");
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(r.out.find("OK: Saved 'a/song-2.mml' (3 PMD voices)\n"), std::string::npos) << r.out;
  // Every master of the run, numbered in dump order, the sources' stems in the names.
  EXPECT_NE(text.find("@001 "), std::string::npos);
  EXPECT_NE(text.find("@003 "), std::string::npos);
  EXPECT_NE(text.find("= other_C\n"), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(dir.path() / "a/song_0.tfi"));

  // --stdout: the text alone on standard output, the log on the error stream,
  // no file; the same text as the file's.
  CliResult s = cli(dir.path(), {"--text", "pmd", "--stdout", "--out-dir", "out", "a/song.vgm", "b/other.vgm"});
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out, text);
  EXPECT_NE(s.err.find("OK: 3 OPN instrument(s) were found"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "out"));

  // Masters a dialect cannot hold are named; an unknown dialect is bad usage.
  dir.write("ssg.vgm", VgmBuilder().patch(0, samplePatch(3)).keyOn(0).end().build());
  CliResult ssg = cli(dir.path(), {"--text", "pmd", "--stdout", "ssg.vgm"});
  EXPECT_EQ(ssg.status, 0);
  EXPECT_EQ(ssg.out, "");
  EXPECT_NE(ssg.err.find("SKIP: ssg_0 (PMD has no SSG-EG)\n"), std::string::npos) << ssg.err;
  CliResult bad = cli(dir.path(), {"--text", "abc", "a/song.vgm"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("unknown text dialect 'abc'; known: pmd, mucom88,"), std::string::npos) << bad.err;

  // A folder it cannot write in: the log names the file, the error stream the reason.
  dir.write("ro/song.vgm", song.vgm());
  ASSERT_TRUE(makeReadOnly(dir.path() / "ro"));
  CliResult ro = cli(dir.path(), {"--formats", "tfi", "--text", "pmd", "ro/song.vgm"});
  EXPECT_EQ(ro.status, 1);
  EXPECT_NE(ro.out.find("ERR: Can't save file 'ro/song.mml'\n"), std::string::npos) << ro.out;
  EXPECT_NE(ro.err.find("tonecap-cli: ro/song.mml: text file not written: "), std::string::npos) << ro.err;
}

TEST(CliText, DialectsOfYourOwnFromTheFolderAndRefusedOnesNamed) {
  TempDir dir;
  const Song song = plainSong();
  dir.write("song.vgm", song.vgm());
  const std::string mine = "label = Mine\n[voice]\nv{number} {alg}\n[operator]\n {tl}\n";
  dir.write("d/mine.dialect", std::vector<uint8_t>(mine.begin(), mine.end()));
  const std::string broken = "[operator]\n{nope}\n";
  dir.write("d/broken.dialect", std::vector<uint8_t>(broken.begin(), broken.end()));
  CliResult r = cli(dir.path(), {"--text", "mine", "--stdout", "--dialects", "d", "song.vgm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "v1 " + std::to_string(song.bass.alg) + "\n " + std::to_string(song.bass.op[0].tl) + "\n " +
                       std::to_string(song.bass.op[2].tl) + "\n " + std::to_string(song.bass.op[1].tl) + "\n " +
                       std::to_string(song.bass.op[3].tl) + "\n\nv2 7\n 10\n 10\n 10\n 10\n");
  EXPECT_NE(r.err.find("tonecap-cli: dialect refused: d/broken.dialect: line 2: no family has a field 'nope'"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace tonecap::test
