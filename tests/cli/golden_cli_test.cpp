// Whole runs of the tool pinned byte for byte: the log, the report and every
// file written, for the default run and for a run over every chip and format,
// over logs that write to every OPN and OPM chip of the VGM, S98 and GYM
// formats. The logs are built here from raw bytes, with nothing of the
// program's own writers, so that a change anywhere in the program that
// changes what a user gets shows here.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

namespace fs = std::filesystem;

// Field values from a seed, the same on every machine.
class Values {
public:
  explicit Values(uint32_t seed) : s_(seed * 2654435761u + 1) {}
  uint8_t operator()(unsigned n) {
    s_ = s_ * 1103515245u + 12345u;
    return static_cast<uint8_t>((s_ >> 16) % n);
  }

private:
  uint32_t s_;
};

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, size_t at, uint32_t v) {
  for (unsigned i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// One write of an FM chip: a VGM command with its register and value.
struct Write {
  uint8_t cmd, reg, value;
};

// Every register of one OPN channel's patch (channel c of 0-2 on `cmd`, the
// command of the chip's port), with its fields from `seed`; `tl` overrides
// the carriers' level (alg 4 and up have several carriers) when not 0xFF.
std::vector<Write> opnPatch(uint8_t cmd, unsigned c, uint32_t seed, uint8_t carrierTl = 0xFF) {
  Values v(seed);
  std::vector<Write> w;
  const uint8_t alg = v(8), fb = v(8);
  static constexpr uint8_t kCarriers[8] = {0x8, 0x8, 0x8, 0x8, 0xC, 0xE, 0xE, 0xF};
  for (unsigned s = 0; s < 4; ++s) {
    const uint8_t off = static_cast<uint8_t>(4 * s + c);
    uint8_t tl = v(127);
    if (carrierTl != 0xFF && (kCarriers[alg] >> s & 1)) tl = carrierTl;
    w.push_back({cmd, static_cast<uint8_t>(0x30 + off), static_cast<uint8_t>(v(8) << 4 | v(16))});
    w.push_back({cmd, static_cast<uint8_t>(0x40 + off), tl});
    w.push_back({cmd, static_cast<uint8_t>(0x50 + off), static_cast<uint8_t>(v(4) << 6 | (1 + v(31)))});
    w.push_back({cmd, static_cast<uint8_t>(0x60 + off), static_cast<uint8_t>(v(2) << 7 | v(32))});
    w.push_back({cmd, static_cast<uint8_t>(0x70 + off), v(32)});
    w.push_back({cmd, static_cast<uint8_t>(0x80 + off), static_cast<uint8_t>(v(16) << 4 | v(16))});
    // Half the patches use SSG-EG; the formats without it skip them.
    w.push_back({cmd, static_cast<uint8_t>(0x90 + off), static_cast<uint8_t>(seed % 2 ? 8 | v(8) : 0)});
  }
  w.push_back({cmd, static_cast<uint8_t>(0xB0 + c), static_cast<uint8_t>(fb << 3 | alg)});
  w.push_back({cmd, static_cast<uint8_t>(0xB4 + c), static_cast<uint8_t>(0xC0 | v(4) << 4 | v(8))});
  return w;
}

// The same for one OPM channel (0-7), with the chip's LFO and noise registers.
std::vector<Write> opmPatch(uint8_t cmd, unsigned c, uint32_t seed, uint8_t carrierTl = 0xFF) {
  Values v(seed);
  std::vector<Write> w;
  const uint8_t alg = v(8), fb = v(8);
  static constexpr uint8_t kCarriers[8] = {0x8, 0x8, 0x8, 0x8, 0xC, 0xE, 0xE, 0xF};
  for (unsigned s = 0; s < 4; ++s) {
    const uint8_t off = static_cast<uint8_t>(8 * s + c);
    uint8_t tl = v(127);
    if (carrierTl != 0xFF && (kCarriers[alg] >> s & 1)) tl = carrierTl;
    w.push_back({cmd, static_cast<uint8_t>(0x40 + off), static_cast<uint8_t>(v(8) << 4 | v(16))});
    w.push_back({cmd, static_cast<uint8_t>(0x60 + off), tl});
    w.push_back({cmd, static_cast<uint8_t>(0x80 + off), static_cast<uint8_t>(v(4) << 6 | (1 + v(31)))});
    w.push_back({cmd, static_cast<uint8_t>(0xA0 + off), static_cast<uint8_t>(v(2) << 7 | v(32))});
    // Half the patches use DT2; the formats without it skip them.
    w.push_back({cmd, static_cast<uint8_t>(0xC0 + off), static_cast<uint8_t>((seed % 2 ? 1 + v(3) : 0) << 6 | v(32))});
    w.push_back({cmd, static_cast<uint8_t>(0xE0 + off), static_cast<uint8_t>(v(16) << 4 | v(16))});
  }
  w.push_back({cmd, static_cast<uint8_t>(0x20 + c), static_cast<uint8_t>(0xC0 | fb << 3 | alg)});
  w.push_back({cmd, static_cast<uint8_t>(0x38 + c), static_cast<uint8_t>(v(8) << 4 | v(4))});
  w.push_back({cmd, 0x18, v(255)});
  w.push_back({cmd, 0x19, v(128)});
  w.push_back({cmd, 0x19, static_cast<uint8_t>(0x80 | v(128))});
  w.push_back({cmd, 0x1B, v(4)});
  w.push_back({cmd, 0x0F, static_cast<uint8_t>(v(2) << 7 | v(32))});
  return w;
}

class Log {
public:
  Log& add(const std::vector<Write>& writes) {
    for (const Write& w : writes) bytes_.insert(bytes_.end(), {w.cmd, w.reg, w.value});
    return *this;
  }
  Log& raw(std::initializer_list<uint8_t> b) {
    bytes_.insert(bytes_.end(), b);
    return *this;
  }
  Log& wait(uint16_t n) { return raw({0x61, static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)}); }
  const Bytes& bytes() const { return bytes_; }

private:
  Bytes bytes_;
};

// A VGM 1.71 image: the header's clocks as given (offset -> value), then the
// commands and the end command.
Bytes vgm(const Log& log, const std::map<size_t, uint32_t>& clocks) {
  Bytes b(0x100, 0);
  b[0] = 'V', b[1] = 'g', b[2] = 'm', b[3] = ' ';
  put32(b, 0x08, 0x171);
  put32(b, 0x34, 0x100 - 0x34);
  for (const auto& [at, hz] : clocks) put32(b, at, hz);
  b.insert(b.end(), log.bytes().begin(), log.bytes().end());
  b.push_back(0x66);
  put32(b, 0x04, static_cast<uint32_t>(b.size() - 4));
  return b;
}

// Every OPN and OPM chip of the VGM format, first and second of each pair:
// patches on a port-0 channel and a port-1 channel, keyed on loud and soft,
// a silent patch, the YM2612's DAC channel, and key-offs.
Bytes everyChipVgm() {
  Log log;
  struct Opn {
    uint8_t port0, port1;  // port1 0: a one-port chip
  };
  const Opn opn[] = {{0x52, 0x53}, {0xA2, 0xA3}, {0x55, 0}, {0xA5, 0},
                     {0x56, 0x57}, {0xA6, 0xA7}, {0x58, 0x59}, {0xA8, 0xA9}};
  uint32_t seed = 100;
  for (const Opn& chip : opn) {
    // Channel code 1 (channel index 1, port 0) and, on two-port chips, 5
    // (index 4, port 1): codes every chip of the family keys, the YM2610 too.
    log.add(opnPatch(chip.port0, 1, seed, 40)).raw({chip.port0, 0x28, 0xF1}).wait(441);
    log.add(opnPatch(chip.port0, 1, seed, 8)).raw({chip.port0, 0x28, 0xF1, chip.port0, 0x28, 0x01});
    if (chip.port1) log.add(opnPatch(chip.port1, 1, seed + 1)).raw({chip.port0, 0x28, 0xF5}).wait(100);
    // A silent patch: every level at 127.
    std::vector<Write> silent = opnPatch(chip.port0, 2, seed + 2);
    for (Write& w : silent)
      if (w.reg >= 0x40 && w.reg < 0x50) w.value = 127;
    log.add(silent).raw({chip.port0, 0x28, 0xF2});
    seed += 10;
  }
  // The YM2612's sixth channel while its DAC plays is no voice.
  log.add(opnPatch(0x53, 2, 7)).raw({0x52, 0x2B, 0x80, 0x52, 0x28, 0xF6, 0x52, 0x2B, 0x00});
  for (uint8_t cmd : {0x54, 0xA4}) {
    log.add(opmPatch(cmd, 0, seed, 30)).raw({cmd, 0x08, 0x78}).wait(735);
    log.add(opmPatch(cmd, 0, seed, 2)).raw({cmd, 0x08, 0x78, cmd, 0x08, 0x00});
    log.add(opmPatch(cmd, 7, seed + 1)).raw({cmd, 0x08, 0x7F});
    seed += 10;
  }
  return vgm(log, {{0x0C, 3579545}, {0x2C, 7670454}, {0x30, 3579545}, {0x44, 3993600}, {0x48, 7987200},
                   {0x4C, 8000000}});
}

// The variants the header's clock bit 31 names: a YM2610B (keys channel
// index 0, which a YM2610 lacks) and a YM2164, first and second chips.
Bytes variantsVgm() {
  Log log;
  log.add(opnPatch(0x58, 0, 300)).raw({0x58, 0x28, 0xF0});
  log.add(opnPatch(0xA9, 0, 301)).raw({0xA8, 0x28, 0xF4});
  log.add(opmPatch(0x54, 3, 302)).raw({0x54, 0x08, 0x7B});
  log.add(opmPatch(0xA4, 3, 303)).raw({0xA4, 0x08, 0x7B});
  return vgm(log, {{0x30, 0x80000000u | 3579545}, {0x4C, 0x80000000u | 8000000}});
}

// An S98 v3 log: a YM2203, a YM2612, two YM2608 and a YM2151.
Bytes s98() {
  Bytes b(0x20, 0);
  b[0] = 'S', b[1] = '9', b[2] = '8', b[3] = '3';
  put32(b, 0x04, 10);
  put32(b, 0x08, 1000);
  const uint32_t devices[][2] = {{2, 3993600}, {3, 7670454}, {4, 7987200}, {4, 7987200}, {5, 3579545}};
  put32(b, 0x1C, 5);
  for (const auto& d : devices) {
    Bytes e(16, 0);
    put32(e, 0, d[0]);
    put32(e, 4, d[1]);
    b.insert(b.end(), e.begin(), e.end());
  }
  put32(b, 0x14, static_cast<uint32_t>(b.size()));
  auto add = [&b](unsigned device, unsigned port, const std::vector<Write>& writes) {
    for (const Write& w : writes) b.insert(b.end(), {static_cast<uint8_t>(2 * device + port), w.reg, w.value});
  };
  uint32_t seed = 400;
  for (unsigned device = 0; device < 4; ++device) {
    add(device, 0, opnPatch(0, 1, seed));
    add(device, 0, {{0, 0x28, 0xF1}});
    b.push_back(0xFF);
    seed += 10;
  }
  add(4, 0, opmPatch(0, 5, seed));
  add(4, 0, {{0, 0x08, 0x7D}});
  b.insert(b.end(), {0xFE, 0x05, 0xFD});
  return b;
}

// A GYMX log with a YM2612 patch on each port.
Bytes gym() {
  Bytes b(428, 0);
  const char id[] = "GYMX";
  std::copy(id, id + 4, b.begin());
  const char title[] = "Golden";
  std::copy(title, title + 6, b.begin() + 4);
  for (const Write& w : opnPatch(0, 0, 500)) b.insert(b.end(), {1, w.reg, w.value});
  b.insert(b.end(), {1, 0x28, 0xF0, 0});
  for (const Write& w : opnPatch(0, 2, 501)) b.insert(b.end(), {2, w.reg, w.value});
  b.insert(b.end(), {1, 0x28, 0xF6, 0, 0});
  return b;
}

struct Outcome {
  int status = -1;
  std::string log, err;
  std::string report;                  // without the fields of each capture's history
  std::map<std::string, Bytes> files;  // written, by name under the output folder
};

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The bank's name holds the time of the dump.
std::string timeless(std::string s) { return std::regex_replace(s, std::regex("bank-[0-9]+"), "bank-T"); }

Outcome runTool(const fs::path& cwd, const std::vector<std::string>& args) {
  std::string cmd = "cd " + quote(cwd.string()) + " && " + quote(TONECAP_CLI_PATH);
  for (const auto& a : args) cmd += " " + quote(a);
  cmd += " 2>.stderr";
  Outcome o;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) o.log.append(buf, n);
  const int raw = pclose(p);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  const Bytes err = readFile(cwd / ".stderr");
  o.err.assign(err.begin(), err.end());
  fs::remove(cwd / ".stderr");
  o.log = timeless(o.log);

  // What a capture's history adds to the report is not pinned here.
  nlohmann::ordered_json report = nlohmann::ordered_json::parse(readFile(cwd / "report.json"));
  for (const char* list : {"instruments", "masters"})
    for (auto& entry : report[list])
      for (const char* key : {"channel", "first_key_on_samples", "key_ons", "note_low", "note_high"})
        entry.erase(key);
  o.report = timeless(report.dump(1));
  fs::remove(cwd / "report.json");
  for (const auto& e : fs::recursive_directory_iterator(cwd / "out"))
    if (e.is_regular_file()) o.files[timeless(fs::relative(e.path(), cwd / "out").string())] = readFile(e.path());
  return o;
}

uint64_t fnv1a(uint64_t h, std::string_view bytes) {
  for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

uint64_t hashOf(const Outcome& o) {
  uint64_t h = fnv1a(1469598103934665603ull, o.report);
  for (const auto& [name, bytes] : o.files)
    h = fnv1a(fnv1a(h, name), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return h;
}

std::string names(const Outcome& o) {
  std::string s;
  for (const auto& [name, bytes] : o.files) s += name + " " + std::to_string(bytes.size()) + "\n";
  return s;
}

class Golden : public ::testing::Test {
protected:
  void SetUp() override {
    dir.write("in/every.vgm", everyChipVgm());
    dir.write("in/variants.vgm", variantsVgm());
    dir.write("in/pc98.s98", s98());
    dir.write("in/sonic.gym", gym());
  }
  TempDir dir;
};

// The first version's choice of chips: its files, byte for byte.
TEST_F(Golden, FirstYm2612Run) {
  const Outcome o = runTool(dir.path(), {"--chips", "ym2612", "--out-dir", "out", "--report", "report.json", "in"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.log,
            "OK: Processing 'in/every.vgm' (VGM v1.71)\n"
            "OK: Processing 'in/pc98.s98' (S98 v3)\n"
            "OK: Processing 'in/sonic.gym' (GYMX)\n"
            "OK: Processing 'in/variants.vgm' (VGM v1.71)\n"
            "No master presets found for #2 :(\n"
            "OK: 6 OPN instrument(s) were found\n"
            "OK: Added 'out/every_0' to bank\n"
            "OK: Added 'out/every_1' to bank\n"
            "OK: Added 'out/pc98_3' to bank\n"
            "OK: Added 'out/sonic_4' to bank\n"
            "OK: Added 'out/sonic_5' to bank\n");
  EXPECT_EQ(hashOf(o), 0x9618c85c84ca1f75ull) << std::hex << hashOf(o) << "\n" << names(o) << o.report;
}

// Without --chips every chip the logs use is captured, the second of each
// pair too: the OPN masters of every chip and the OPM ones, in the default
// formats.
TEST_F(Golden, DefaultRunCapturesEveryChip) {
  const Outcome o = runTool(dir.path(), {"--out-dir", "out", "--report", "report.json", "in"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  std::string log =
      "OK: Processing 'in/every.vgm' (VGM v1.71)\n"
      "OK: Processing 'in/pc98.s98' (S98 v3)\n"
      "OK: Processing 'in/sonic.gym' (GYMX)\n"
      "OK: Processing 'in/variants.vgm' (VGM v1.71)\n";
  for (int g : {2, 5, 7, 9, 12, 15, 18, 21}) log += "No master presets found for #" + std::to_string(g) + " :(\n";
  log += "OK: 30 OPN instrument(s) were found\n"
         "OK: 7 OPM instrument(s) were found\n";
  for (const char* base : {"every_0", "every_1", "every_3", "every_4", "every_6", "every_8", "every_10", "every_11",
                           "every_13", "every_14", "every_16", "every_17", "every_19", "every_20", "pc98_22",
                           "pc98_23", "pc98_24", "pc98_25", "sonic_26", "sonic_27", "variants_28", "variants_29"})
    log += "OK: Added 'out/" + std::string(base) + "' to bank\n";
  for (const char* base : {"every_opm0", "every_opm1", "every_opm2", "every_opm3", "pc98_opm4", "variants_opm5",
                           "variants_opm6"})
    log += "OK: Saved 'out/" + std::string(base) + ".opm'\n";
  EXPECT_EQ(o.log, log);
  // The same masters as the run that names every chip.
  fs::remove_all(dir.path() / "out");
  const Outcome every =
      runTool(dir.path(), {"--chips", "all", "--dual", "--out-dir", "out", "--report", "report.json", "in"});
  EXPECT_EQ(o.files, every.files);
  EXPECT_EQ(o.report, every.report);
}

TEST_F(Golden, EveryChipAndFormat) {
  const Outcome o = runTool(dir.path(), {"--chips", "all", "--dual", "--dmp-version", "11", "--formats",
                                         "vgi,tfi,tyi,eif,dmp,y12,gyb,opm,fui,opni,wopn,bti", "--out-dir", "out",
                                         "--report", "report.json", "in"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.log,
            "OK: Processing 'in/every.vgm' (VGM v1.71)\n"
            "OK: Processing 'in/pc98.s98' (S98 v3)\n"
            "OK: Processing 'in/sonic.gym' (GYMX)\n"
            "OK: Processing 'in/variants.vgm' (VGM v1.71)\n"
            "No master presets found for #2 :(\n"
            "No master presets found for #5 :(\n"
            "No master presets found for #7 :(\n"
            "No master presets found for #9 :(\n"
            "No master presets found for #12 :(\n"
            "No master presets found for #15 :(\n"
            "No master presets found for #18 :(\n"
            "No master presets found for #21 :(\n"
            "OK: 30 OPN instrument(s) were found\n"
            "OK: 7 OPM instrument(s) were found\n"
            "OK: Added 'out/every_0' to bank\n"
            "OK: Added 'out/every_1' to bank\n"
            "OK: Added 'out/every_3' to bank\n"
            "OK: Added 'out/every_4' to bank\n"
            "OK: Added 'out/every_6' to bank\n"
            "OK: Added 'out/every_8' to bank\n"
            "OK: Added 'out/every_10' to bank\n"
            "OK: Added 'out/every_11' to bank\n"
            "OK: Added 'out/every_13' to bank\n"
            "OK: Added 'out/every_14' to bank\n"
            "OK: Added 'out/every_16' to bank\n"
            "OK: Added 'out/every_17' to bank\n"
            "OK: Added 'out/every_19' to bank\n"
            "OK: Added 'out/every_20' to bank\n"
            "OK: Added 'out/pc98_22' to bank\n"
            "OK: Added 'out/pc98_23' to bank\n"
            "OK: Added 'out/pc98_24' to bank\n"
            "OK: Added 'out/pc98_25' to bank\n"
            "OK: Added 'out/sonic_26' to bank\n"
            "OK: Added 'out/sonic_27' to bank\n"
            "OK: Added 'out/variants_28' to bank\n"
            "OK: Added 'out/variants_29' to bank\n"
            "OK: Saved 'out/every_opm0.dmp'\n"
            "OK: Saved 'out/every_opm0.opm'\n"
            "OK: Saved 'out/every_opm0.fui'\n"
            "OK: Saved 'out/every_opm1.dmp'\n"
            "OK: Saved 'out/every_opm1.opm'\n"
            "OK: Saved 'out/every_opm1.fui'\n"
            "OK: Saved 'out/every_opm2.dmp'\n"
            "OK: Saved 'out/every_opm2.opm'\n"
            "OK: Saved 'out/every_opm2.fui'\n"
            "OK: Saved 'out/every_opm3.dmp'\n"
            "OK: Saved 'out/every_opm3.opm'\n"
            "OK: Saved 'out/every_opm3.fui'\n"
            "OK: Saved 'out/pc98_opm4.dmp'\n"
            "OK: Saved 'out/pc98_opm4.opm'\n"
            "OK: Saved 'out/pc98_opm4.fui'\n"
            "OK: Saved 'out/variants_opm5.dmp'\n"
            "OK: Saved 'out/variants_opm5.opm'\n"
            "OK: Saved 'out/variants_opm5.fui'\n"
            "OK: Saved 'out/variants_opm6.dmp'\n"
            "OK: Saved 'out/variants_opm6.opm'\n"
            "OK: Saved 'out/variants_opm6.fui'\n");
  EXPECT_EQ(hashOf(o), 0xe76dec10cddb09eeull) << std::hex << hashOf(o) << "\n" << names(o) << o.report;
}

}  // namespace
}  // namespace tonecap::test
