// The tool's side of the AdPlug helper: fake helpers that crash, hang, flood
// or write garbage each cost their file a clear message and nothing more;
// the real helper on AdLib files built here byte by byte.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "adlib/adlib_client.hpp"
#include "batch/log_reader.hpp"
#include "log_capture.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

using namespace adlib;
namespace fs = std::filesystem;

// ---- fake helpers ---------------------------------------------------------

std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
  const fs::path p = dir.path() / name;
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(p, fs::perms::owner_all);
  return p.string();
}

AdlibSong fakeSong() {
  AdlibSong s;
  s.format = "Fake Format";
  s.chips = AdlibChips::DualYM3812;
  s.samples = 1000;
  s.writes = {{0, 0, 0, 0x20, 0x01}, {441, 1, 0, 0xB0, 0x32}};
  return s;
}

TEST(AdlibClient, EveryWayAHelperFailsCostsOnlyItsFile) {
  TempDir dir;
  const std::string answer = dir.write("answer.bin", encodeAdlibAnswer(fakeSong()));
  const std::string refusal = dir.write("refusal.bin", encodeAdlibRefusal("AdPlug does not know this file"));
  const std::string good = script(dir, "good", "cat >/dev/null\ncat '" + answer + "'");
  const std::string song = dir.write("song.dro", {1, 2, 3});

  struct Case {
    std::string name, body, says;
    double timeout = 20;
    size_t maxAnswer = kAdlibMaxAnswerBytes;
  };
  const std::string stopped = "tonecap-adplug stopped with status 3";
  const std::vector<Case> cases = {
      {"crashes", "kill -SEGV $$", "tonecap-adplug crashed on this file (signal 11, SIGSEGV)"},
      {"aborts after half an answer", "head -c 9 '" + answer + "'\nkill -ABRT $$",
       "tonecap-adplug crashed on this file (signal 6, SIGABRT)"},
      {"runs out of CPU time", "kill -XCPU $$", "tonecap-adplug ran out of CPU time on this file (signal 24, SIGXCPU)"},
      {"hangs", "exec sleep 30", "tonecap-adplug timed out after 0.5 s on this file", 0.5},
      {"hangs after its answer", "cat '" + answer + "'\nexec sleep 30",
       "tonecap-adplug timed out after 0.5 s on this file", 0.5},
      {"closes its output and hangs", "exec >&-\nexec sleep 30", "tonecap-adplug timed out after 0.5 s on this file",
       0.5},
      {"leaves a child holding its output", "sleep 30 &\ncat '" + answer + "'",
       "tonecap-adplug timed out after 0.5 s on this file", 0.5},
      {"floods", "exec cat /dev/zero", "tonecap-adplug wrote more than any answer holds (65536 bytes) on this file", 20,
       65536},
      {"writes garbage", "echo 'Segmentation fault'",
       "tonecap-adplug's answer cannot be read: it does not start as one"},
      {"cuts its answer short", "head -c 20 '" + answer + "'",
       "tonecap-adplug's answer cannot be read: it is cut short"},
      {"exits without an answer", "exit 3", stopped + " without an answer"},
      {"exits within its answer", "head -c 20 '" + answer + "'\nexit 3", stopped + " on this file"},
      {"exits failing after a whole answer", "cat '" + answer + "'\nexit 3", stopped + " on this file"},
      {"refuses, failing", "cat '" + refusal + "'\nexit 2", "AdPlug does not know this file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdlibClientOptions options;
    options.helper = script(dir, "fake", c.body);
    options.timeoutSeconds = c.timeout;
    options.maxAnswerBytes = c.maxAnswer;
    const AdlibResult r = readAdlibFile(song, options);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, c.says);
    // The next file is read as if nothing had happened.
    const AdlibResult next = readAdlibFile(song, {.helper = good});
    ASSERT_TRUE(next.ok()) << next.error;
    EXPECT_EQ(*next.song, fakeSong());
  }

  const std::string missing = (dir.path() / "no-such-helper").string();
  EXPECT_EQ(readAdlibFile(song, {.helper = missing}).error,
            "cannot start " + missing + ": No such file or directory");
  const std::string plain = dir.write("not-executable", {'#', '!'});
  EXPECT_EQ(readAdlibFile(song, {.helper = plain}).error, "cannot start " + plain + ": Permission denied");
  EXPECT_EQ(readAdlibFile(std::string(kAdlibMaxPath + 1, 'a'), {.helper = good}).error,
            "the path is empty or its file name longer than 4000 bytes");
}

// Helpers run at once from several threads hold none of each other's pipes:
// a hanging one does not keep the others from their answers.
TEST(AdlibClient, AHangingHelperDoesNotHoldUpOtherThreads) {
  TempDir dir;
  const std::string answer = dir.write("answer.bin", encodeAdlibAnswer(fakeSong()));
  const std::string good = script(dir, "good", "cat '" + answer + "'");
  const std::string hang = script(dir, "hang", "exec sleep 30");
  std::atomic<bool> hangDone{false};
  AdlibResult hung;
  std::thread slow([&] {
    hung = readAdlibFile("x.dro", {.helper = hang, .timeoutSeconds = 4});
    hangDone = true;
  });
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(readAdlibFile("x.dro", {.helper = good}).ok());
  EXPECT_FALSE(hangDone);
  slow.join();
  EXPECT_EQ(hung.error, "tonecap-adplug timed out after 4 s on this file");
}

// ---- the real helper ------------------------------------------------------

void put16(std::vector<uint8_t>& v, unsigned x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}
void putText(std::vector<uint8_t>& v, std::string_view s) { v.insert(v.end(), s.begin(), s.end()); }

// A two-operator patch on channel 0 (modulator slot 0, carrier slot 3) and
// its key-on: what every file below plays first.
const std::vector<std::pair<uint8_t, uint8_t>> kPatch = {
    {0x20, 0x21}, {0x23, 0x01}, {0x40, 0x8F}, {0x43, 0x06}, {0x60, 0xF2}, {0x63, 0xF4},
    {0x80, 0x74}, {0x83, 0x77}, {0xE0, 0x01}, {0xE3, 0x02}, {0xC0, 0x0A}, {0xA0, 0x98},
};
constexpr std::pair<uint8_t, uint8_t> kKeyOn = {0xB0, 0x31}, kKeyOff = {0xB0, 0x11};

// DOSBox capture v2.0: header, a codemap of every register used, then
// (code, value) pairs; code 0x7E waits value + 1 ms, 0x7F (value + 1) * 256
// ms, bit 7 of a code selects the second bank.
struct Dro2 {
  uint8_t hardware = 0;
  std::vector<uint8_t> codemap;
  std::vector<uint8_t> pairs;

  uint8_t code(uint8_t reg) {
    for (size_t i = 0; i < codemap.size(); ++i)
      if (codemap[i] == reg) return static_cast<uint8_t>(i);
    codemap.push_back(reg);
    return static_cast<uint8_t>(codemap.size() - 1);
  }
  Dro2& write(uint8_t reg, uint8_t value, unsigned bank = 0) {
    pairs.push_back(static_cast<uint8_t>(code(reg) | bank << 7));
    pairs.push_back(value);
    return *this;
  }
  Dro2& patch(unsigned bank = 0) {
    for (auto [r, v] : kPatch) write(r, v, bank);
    return *this;
  }
  Dro2& waitMs(unsigned ms) {  // 1-256
    pairs.push_back(0x7E);
    pairs.push_back(static_cast<uint8_t>(ms - 1));
    return *this;
  }
  Dro2& waitLong(unsigned units) {  // (1-256) x 256 ms
    pairs.push_back(0x7F);
    pairs.push_back(static_cast<uint8_t>(units - 1));
    return *this;
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> f;
    putText(f, "DBRAWOPL");
    put16(f, 2), put16(f, 0);
    put32(f, static_cast<uint32_t>(pairs.size() / 2));
    put32(f, 1000);  // length in ms: not read
    f.push_back(hardware);
    f.push_back(0), f.push_back(0);  // format, compression
    f.push_back(0x7E), f.push_back(0x7F);
    f.push_back(static_cast<uint8_t>(codemap.size()));
    f.insert(f.end(), codemap.begin(), codemap.end());
    f.insert(f.end(), pairs.begin(), pairs.end());
    return f;
  }
};

std::vector<AdlibWrite> patchWrites(uint32_t time, uint8_t chip = 0, uint8_t port = 0) {
  std::vector<AdlibWrite> w;
  for (auto [r, v] : kPatch) w.push_back({time, chip, port, r, v});
  return w;
}
void append(std::vector<AdlibWrite>& to, const std::vector<AdlibWrite>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

AdlibResult play(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  return readAdlibFile(dir.write(name, bytes), {.helper = TONECAP_ADPLUG_HELPER});
}

// Samples at 44.1 kHz of `ms` milliseconds, as the helper rounds them.
uint32_t at(double ms) { return static_cast<uint32_t>(std::lround(ms * 44.1)); }

TEST(AdplugHelper, PlaysADosboxCaptureOnTheChipsItsHeaderNames) {
  TempDir dir;
  // One OPL2: a patch, key-on, 10 ms, key-off, five 2 ms waits between
  // writes (88.2 samples each, the fractions carried: 529, 617, 706, 794,
  // 882, not 88 apart), and a last wait that ends the song. Writes to the
  // second bank are dropped: the capture says the chip is not there.
  Dro2 one;
  one.patch().write(kKeyOn.first, kKeyOn.second).waitMs(10).write(kKeyOff.first, kKeyOff.second);
  one.write(0x40, 0x00, 1);
  for (int i = 0; i < 5; ++i) one.waitMs(2).write(0xA0, static_cast<uint8_t>(i));
  one.waitMs(200);
  std::vector<AdlibWrite> expected = patchWrites(0);
  expected.push_back({0, 0, 0, kKeyOn.first, kKeyOn.second});
  expected.push_back({at(10), 0, 0, kKeyOff.first, kKeyOff.second});
  for (uint8_t i = 0; i < 5; ++i) expected.push_back({at(12 + 2 * i), 0, 0, 0xA0, i});
  {
    const AdlibResult r = play(dir, "one.dro", one.bytes());
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.song->format, "DOSBox Raw OPL v2.0");
    EXPECT_EQ(r.song->chips, AdlibChips::YM3812);
    EXPECT_EQ(r.song->stop, AdlibStop::Ended);
    EXPECT_EQ(r.song->subsongs, 1u);
    EXPECT_EQ(r.song->writes, expected);
    EXPECT_EQ(at(20), 882u);
    EXPECT_EQ(r.song->samples, at(220));
  }

  // Dual OPL2 (v2.0 hardware 1): the second bank is the second chip.
  Dro2 dual;
  dual.hardware = 1;
  dual.patch(0).patch(1).write(0xB0, 0x31, 1).waitMs(5);
  expected = patchWrites(0);
  append(expected, patchWrites(0, 1, 0));
  expected.push_back({0, 1, 0, 0xB0, 0x31});
  {
    const AdlibResult r = play(dir, "dual.dro", dual.bytes());
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.song->chips, AdlibChips::DualYM3812);
    EXPECT_EQ(r.song->writes, expected);
  }

  // OPL3 (v2.0 hardware 2): the second bank is port 1.
  Dro2 opl3 = dual;
  opl3.hardware = 2;
  opl3.pairs.insert(opl3.pairs.begin(), {static_cast<uint8_t>(opl3.code(0x05) | 0x80), 0x01});
  for (AdlibWrite& w : expected) std::swap(w.chip, w.port);
  expected.insert(expected.begin(), {0, 0, 1, 0x05, 0x01});
  {
    const AdlibResult r = play(dir, "opl3.dro", opl3.bytes());
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.song->chips, AdlibChips::YMF262);
    EXPECT_EQ(r.song->writes, expected);
  }

  // A hardware byte none of the three is refused.
  Dro2 odd = one;
  odd.hardware = 9;
  EXPECT_EQ(play(dir, "odd.dro", odd.bytes()).error,
            "its DOSBox capture header declares OPL hardware 9, none of OPL2, dual OPL2 and OPL3");
}

// DOSBox capture v0.1 numbers its hardware otherwise: 1 is OPL3 there.
TEST(AdplugHelper, PlaysAnOldDosboxCaptureAsTheOpl3ItDeclares) {
  TempDir dir;
  std::vector<uint8_t> data;
  for (auto [r, v] : kPatch) data.insert(data.end(), {r, v});
  data.insert(data.end(), {0x03, 0x05, 0x01, 0x04, 0x01, 0x20});  // bank 1: 0x105 <- 1, 0x101 <- 0x20 (escaped)
  data.insert(data.end(), {0x02, 0xB0, 0x31, 0x00, 0x13});        // bank 0: key-on, wait 20 ms
  std::vector<uint8_t> f;
  putText(f, "DBRAWOPL");
  put32(f, 0x10000);
  put32(f, 20);
  put32(f, static_cast<uint32_t>(data.size()));
  put32(f, 1);  // OPL3
  f.insert(f.end(), data.begin(), data.end());

  const AdlibResult r = play(dir, "old.dro", f);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.song->format, "DOSBox Raw OPL v0.1");
  EXPECT_EQ(r.song->chips, AdlibChips::YMF262);
  EXPECT_EQ(r.song->samples, at(20));
  // AdPlug clears both banks before the song: 256 writes of 0 to each.
  ASSERT_EQ(r.song->writes.size(), 512 + kPatch.size() + 3);
  for (size_t i = 0; i < 512; ++i) {
    const AdlibWrite w = r.song->writes[i];
    EXPECT_EQ(w, (AdlibWrite{0, 0, static_cast<uint8_t>(i / 256), static_cast<uint8_t>(i % 256), 0})) << i;
  }
  std::vector<AdlibWrite> expected = patchWrites(0);
  expected.push_back({0, 0, 1, 0x05, 0x01});
  expected.push_back({0, 0, 1, 0x01, 0x20});
  expected.push_back({0, 0, 0, 0xB0, 0x31});
  EXPECT_EQ(std::vector<AdlibWrite>(r.song->writes.begin() + 512, r.song->writes.end()), expected);
}

// id's IMF: (register, value, wait in ticks) four bytes at a time, a type-0
// file starting with a zero word; 560 ticks a second for .imf, 700 for .wlf.
TEST(AdplugHelper, PlaysAnImfFileAtTheRateOfItsExtension) {
  TempDir dir;
  std::vector<uint8_t> f = {0, 0, 0, 0};
  for (auto [r, v] : kPatch) f.insert(f.end(), {r, v, 0, 0});
  f.insert(f.end(), {kKeyOn.first, kKeyOn.second, 7, 0});  // wait 7 ticks
  f.insert(f.end(), {kKeyOff.first, kKeyOff.second, 0, 0});
  for (auto [ext, hz] : {std::pair{".imf", 560.0}, std::pair{".WLF", 700.0}}) {
    SCOPED_TRACE(ext);
    const AdlibResult r = play(dir, std::string("song") + ext, f);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.song->format, "IMF File Format");
    EXPECT_EQ(r.song->chips, AdlibChips::YM3812);
    const auto later = static_cast<uint32_t>(std::lround(7 * 44100.0 / hz));  // 551.25 or 441
    std::vector<AdlibWrite> expected = {{0, 0, 0, 0x01, 0x20}, {0, 0, 0, 0x00, 0x00}};  // the player's, then word 0
    append(expected, patchWrites(0));
    expected.push_back({0, 0, 0, kKeyOn.first, kKeyOn.second});
    expected.push_back({later, 0, 0, kKeyOff.first, kKeyOff.second});
    EXPECT_EQ(r.song->writes, expected);
    EXPECT_EQ(r.song->samples, later);
  }
}

// Rdos RAW: "RAWADATA", the timer's divisor, then (value, register) pairs;
// register 0 waits `value` ticks, register 2 value 1/2 selects the bank
// (setchip). Formats that name no chip are judged by what the player writes.
TEST(AdplugHelper, PlaysARawCaptureOnTheChipsItsWritesNeed) {
  TempDir dir;
  constexpr unsigned kDivisor = 0x1000;  // 291.3 Hz: 151.39 samples a tick
  auto raw = [](const std::vector<std::pair<uint8_t, uint8_t>>& pairs) {
    std::vector<uint8_t> f;
    putText(f, "RAWADATA");
    put16(f, kDivisor);
    for (auto [reg, value] : pairs) f.insert(f.end(), {value, reg});
    return f;
  };
  const double tick = 44100.0 / static_cast<double>(static_cast<float>(1193180.0 / kDivisor));
  std::vector<std::pair<uint8_t, uint8_t>> song(kPatch.begin(), kPatch.end());
  song.push_back(kKeyOn);
  for (int i = 0; i < 5; ++i) song.push_back({0x00, 200});  // 1000 ticks
  song.push_back(kKeyOff);
  song.push_back({0x00, 1});

  struct Case {
    const char* name;
    std::vector<std::pair<uint8_t, uint8_t>> before;
    AdlibChips chips;
  };
  for (const Case& c : {Case{"one chip", {}, AdlibChips::YM3812},
                        Case{"a second chip", {{0x02, 2}, {0x20, 0x01}, {0x02, 1}}, AdlibChips::DualYM3812},
                        Case{"OPL3 mode on", {{0x02, 2}, {0x05, 0x01}, {0x02, 1}}, AdlibChips::YMF262}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<uint8_t, uint8_t>> pairs = c.before;
    pairs.insert(pairs.end(), song.begin(), song.end());
    const AdlibResult r = play(dir, "song.raw", raw(pairs));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.song->format, "Raw AdLib Capture");
    EXPECT_EQ(r.song->chips, c.chips);
    const std::vector<AdlibWrite>& w = r.song->writes;
    ASSERT_EQ(w.size(), 1 + (c.before.empty() ? 0 : 1) + kPatch.size() + 2);
    if (!c.before.empty()) {
      const AdlibWrite second = w[1];
      EXPECT_EQ(second.chip + second.port, 1);
      EXPECT_EQ(second.chip, c.chips == AdlibChips::DualYM3812 ? 1 : 0);
    }
    // The key-off comes 1000 ticks after the key-on: the fractions carried.
    EXPECT_EQ(w.back().reg, kKeyOff.first);
    EXPECT_EQ(w.back().time, static_cast<uint32_t>(std::lround(1000 * tick)));
    EXPECT_NE(w.back().time, 1000 * static_cast<uint32_t>(std::lround(tick)));
  }

  // The end mark rewinds the song, and the player resets the chips: what was
  // not 0 is written 0, the second bank first and its 0x05 last.
  std::vector<std::pair<uint8_t, uint8_t>> pairs = {{0x02, 2}, {0x05, 0x01}, {0x40, 0x3F}, {0x02, 1}, {0x40, 0x10},
                                                    {0x00, 2}, {0xFF, 0xFF}};
  const AdlibResult r = play(dir, "loop.raw", raw(pairs));
  ASSERT_TRUE(r.ok()) << r.error;
  const auto end = static_cast<uint32_t>(std::lround(2 * tick));
  const std::vector<AdlibWrite> expected = {
      {0, 0, 0, 0x01, 0x20}, {0, 0, 1, 0x05, 0x01}, {0, 0, 1, 0x40, 0x3F}, {0, 0, 0, 0x40, 0x10},
      {end, 0, 1, 0x40, 0}, {end, 0, 0, 0x01, 0}, {end, 0, 0, 0x40, 0}, {end, 0, 1, 0x05, 0},
      {end, 0, 0, 0x01, 0x20},
  };
  EXPECT_EQ(r.song->writes, expected);
}

TEST(AdplugHelper, StopsAtThirtyMinutesOfSong) {
  TempDir dir;
  Dro2 d;
  d.patch();
  for (int i = 0; i < 30; ++i) d.waitLong(256).write(0xB0, static_cast<uint8_t>(i & 1 ? 0x31 : 0x11));  // 65.5 s each
  const AdlibResult r = play(dir, "long.dro", d.bytes());
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.song->stop, AdlibStop::SongTime);
  EXPECT_EQ(r.song->samples, kAdlibMaxSamples);
  ASSERT_FALSE(r.song->writes.empty());
  EXPECT_LT(r.song->writes.back().time, kAdlibMaxSamples);
  EXPECT_EQ(r.song->writes.size(), kPatch.size() + 27);  // 27 x 65.536 s < 30 min < 28 x 65.536 s
}

TEST(AdplugHelper, RefusesWhatItCannotPlayWithAReason) {
  TempDir dir;
  std::vector<uint8_t> midi;
  putText(midi, "MThd");
  put32(midi, 0x06000000), put16(midi, 0), put16(midi, 0x0100), put16(midi, 0x6000);  // big-endian 6, 0, 1, 96
  putText(midi, "MTrk");
  const std::vector<uint8_t> track = {0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  put32(midi, static_cast<uint32_t>(track.size()) << 24);
  midi.insert(midi.end(), track.begin(), track.end());

  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"notes.txt", {'h', 'e', 'l', 'l', 'o'}, "AdPlug does not know this file"},
      {"song.DRO", {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L', 2, 0},
       "AdPlug does not know this file (refused by its loaders for .DRO: DOSBox Raw OPL v0.1, DOSBox Raw OPL v2.0)"},
      {"empty.imf", {}, "AdPlug does not know this file (refused by its loaders for .imf: Apogee IMF)"},
      {"song.mid", midi, "standard MIDI, which AdPlug plays with its own default instruments, not the song's"},
      {"SONG.MUS.bak", midi, "standard MIDI, which AdPlug plays with its own default instruments, not the song's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AdlibResult r = play(dir, c.name, c.bytes);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(r.error, c.says);
  }
  const AdlibClientOptions real{.helper = TONECAP_ADPLUG_HELPER};
  EXPECT_EQ(readAdlibFile((dir.path() / "missing.dro").string(), real).error, "No such file or directory");
  EXPECT_EQ(readAdlibFile(dir.str(), real).error, "not a regular file");
}

// ---- through the log reader -------------------------------------------------

// An AdLib file named among a run's files is played by the helper and its
// writes captured on the chips the helper names; a helper that crashes costs
// that file a message, and the next file is read as before.
TEST(AdlibLogReader, AdlibFilesAreCapturedOnTheChipsTheHelperNames) {
  TempDir dir;
  Dro2 dual;
  dual.hardware = 1;
  // The second bank's modulator one step quieter: another instrument.
  dual.patch(0).patch(1).write(0x40, 0x90, 1);
  dual.write(kKeyOn.first, kKeyOn.second, 0).write(kKeyOn.first, kKeyOn.second, 1).waitMs(5);
  Dro2 opl3 = dual;
  opl3.hardware = 2;
  opl3.pairs.insert(opl3.pairs.begin(), {static_cast<uint8_t>(opl3.code(0x05) | 0x80), 0x01});
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
    std::vector<ChipId> chips;  // of the instruments, in order
    std::vector<uint8_t> channels;
    uint8_t ws0, ws1;  // the waveforms as the chip plays them
  } cases[] = {
      {"DUAL.DRO", dual.bytes(), {{ChipType::YM3812, 0}, {ChipType::YM3812, 1}}, {0, 0}, 0, 0},
      {"opl3.dro", opl3.bytes(), {{ChipType::YMF262, 0}, {ChipType::YMF262, 0}}, {0, 9}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    LogCapture log;
    LogReader reader;
    reader.chips.setAll();
    reader.chips.dual = true;
    reader.adplug.helper = TONECAP_ADPLUG_HELPER;
    reader.load(dir.write(c.file, c.bytes));
    ASSERT_TRUE(reader.walked()) << reader.problem();
    EXPECT_NE(log.text.find("AdPlug: DOSBox Raw OPL v2.0"), std::string::npos) << log.text;
    ASSERT_EQ(reader.instruments.size(), c.chips.size());
    for (size_t i = 0; i < c.chips.size(); ++i) {
      const CapturedPatch& got = reader.instruments[i];
      EXPECT_EQ(got.chip, c.chips[i]) << i;
      EXPECT_EQ(got.channel, c.channels[i]) << i;
      EXPECT_EQ(got.patch.family, Family::OPL);
      EXPECT_EQ(got.patch.ops, 2);
      EXPECT_EQ(got.patch.fb, 5);
      EXPECT_EQ(got.patch.alg, 0);
      EXPECT_EQ(got.patch.op[0].tl, 0x0F + i);
      EXPECT_EQ(got.patch.op[0].ksl, 2);
      EXPECT_EQ(got.patch.op[0].egt, 1);
      EXPECT_EQ(got.patch.op[1].tl, 0x06);
      EXPECT_EQ(got.patch.op[1].d1l, 7);
      EXPECT_EQ(got.patch.op[0].ws, c.ws0);
      EXPECT_EQ(got.patch.op[1].ws, c.ws1);
    }
  }

  // A crash, then a good file with a good helper: the first is not walked,
  // with the helper's message; the second is.
  LogCapture log;
  LogReader reader;
  reader.chips.setAll();
  const std::string song = dir.write("song.imf", dual.bytes());
  reader.adplug.helper = script(dir, "crashing", "kill -SEGV $$");
  reader.load(song);
  EXPECT_FALSE(reader.walked());
  EXPECT_EQ(reader.problem(), "tonecap-adplug crashed on this file (signal 11, SIGSEGV)");
  reader.adplug.helper = TONECAP_ADPLUG_HELPER;
  reader.load(dir.write("next.dro", dual.bytes()));
  EXPECT_TRUE(reader.walked()) << reader.problem();
  EXPECT_EQ(reader.instruments.size(), 1u);  // the first chip's: the second is not chosen

  // A file named .dro that is a VGM log by its content is read as one.
  reader.adplug.helper = script(dir, "unused", "kill -SEGV $$");
  reader.load(dir.write("log.dro", VgmBuilder().raw({0x5A, 0xB0, 0x20}).end().build()));
  EXPECT_TRUE(reader.walked()) << reader.problem();
  EXPECT_NE(log.text.find("VGM v1."), std::string::npos) << log.text;
}

}  // namespace
}  // namespace tonecap::test
