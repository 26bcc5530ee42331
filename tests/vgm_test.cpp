// VGM loading, the header rules, gzip detection and the command walk.
#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "recording_sink.hpp"
#include "batch/log_reader.hpp"
#include "logs/command.hpp"
#include "logs/vgm.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

// Walks `commands` (after a version 1.71 header) and reports how the walk
// went: the log and what reached the register shadow.
struct WalkResult {
  std::string log;    // what the walk printed, then the lines it left for after the file's line
  size_t captured = 0;
  FmPatch channel0;
};

WalkResult walk(const std::vector<uint8_t>& image) {
  LogCapture log;
  LogReader p;
  p.parse(image);
  std::string text = log.text;
  for (const std::string& note : p.notes()) text += "|" + note;
  return {text, p.instruments.size(), p.capture().registers<OpnRegisters>(0)->patch(0)};
}

// One row per command code group: the operands that follow the code in the
// stream, and whether the walk must land right behind them (on a 0x52 write
// of TL of channel 1, operator 1, that proves where it landed).
struct CommandCase {
  const char* name;
  std::vector<uint8_t> command;  // code and its operands
  uint32_t version;
  const char* expectLog;         // after the "VGM v..." part
};

class CommandLength : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLength, WalkLandsOnTheNextCommand) {
  const CommandCase& c = GetParam();
  // The operand bytes are 0x52 so that a walk one byte short of the real
  // length would read them as YM2612 writes and derail.
  auto image = VgmBuilder(c.version, 0x0C).raw(c.command).ym(0, 0x40, 0x21).end().build();
  WalkResult r = walk(image);
  EXPECT_EQ(r.channel0.op[0].tl, 0x21) << c.name;
  std::string versionText = c.version == 0x171 ? "VGM v1.71" : "VGM v1.51";
  EXPECT_EQ(r.log, versionText + c.expectLog) << c.name;
}

std::vector<CommandCase> commandCases() {
  const uint8_t X = 0x52;
  return {
      {"psg_stereo_4f", {0x4F, X}, 0x171, ""},
      {"psg_50", {0x50, X}, 0x171, ""},
      {"ym2413_51", {0x51, X, X}, 0x171, ""},
      {"ym2151_54", {0x54, X, X}, 0x171, ""},
      {"ymf262_5f", {0x5F, X, X}, 0x171, ""},
      {"reserved_60", {0x60, X, X}, 0x171, ""},
      {"wait_61", {0x61, 0x44, 0x01}, 0x171, ""},
      {"wait_62", {0x62}, 0x171, ""},
      {"wait_63", {0x63}, 0x171, ""},
      {"wait_64", {0x64, X, X, X}, 0x171, ""},
      {"short_wait_7f", {0x7F}, 0x171, ""},
      {"dac_8f", {0x8F}, 0x171, ""},
      {"ay_a0", {0xA0, X, X}, 0x171, ""},
      {"second_ym2612_a2", {0xA2, 0x28, 0xF0}, 0x171, ""},
      {"second_chip_af", {0xAF, X, X}, 0x171, ""},
      {"b0", {0xB0, X, X}, 0x171, ""},
      {"c4", {0xC4, X, X, X}, 0x171, ""},
      {"c5", {0xC5, X, X, X}, 0x171, ""},
      {"d0", {0xD0, X, X, X}, 0x171, ""},
      {"df", {0xDF, X, X, X}, 0x171, ""},
      {"seek_e0", {0xE0, X, X, X, X}, 0x171, ""},
      {"e1", {0xE1, X, X, X, X}, 0x171, ""},
      {"ff", {0xFF, X, X, X, X}, 0x171, ""},
      {"one_operand_30", {0x30, X}, 0x171, ""},
      {"one_operand_3f", {0x3F, X}, 0x171, ""},
      {"two_operands_40_v171", {0x40, X, X}, 0x171, ""},
      {"two_operands_4e_v171", {0x4E, X, X}, 0x171, ""},
      {"one_operand_40_v151", {0x40, X}, 0x151, ""},
      {"pcm_ram_68", {0x68, X, X, X, X, X, X, X, X, X, X, X}, 0x171, ""},
      {"stream_setup_90", {0x90, X, X, X, X}, 0x171, ""},
      {"stream_data_91", {0x91, X, X, X, X}, 0x171, ""},
      {"stream_freq_92", {0x92, X, X, X, X, X}, 0x171, ""},
      {"stream_start_93", {0x93, X, X, X, X, X, X, X, X, X, X}, 0x171, ""},
      {"stream_stop_94", {0x94, X}, 0x171, ""},
      {"stream_fast_95", {0x95, X, X, X, X}, 0x171, ""},
      {"data_block", {0x67, 0x66, 0x00, 0x10, 0, 0, 0, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X}, 0x171, ""},
      {"data_block_empty", {0x67, 0x66, 0xC0, 0, 0, 0, 0}, 0x171, ""},
      // Bit 31 of the size marks the second chip's block; the low 31 bits are its size.
      {"data_block_second_chip", {0x67, 0x66, 0x00, 0x04, 0, 0, 0x80, X, X, X, X}, 0x171, ""},
      // 0x67 without the 0x66 marker: no operands; the 0x00 behind it is read
      // as a code of its own and reported.
      {"data_block_no_marker", {0x67, 0x00}, 0x171, "|Unsupported VGM command x0\n"},
      {"undefined_00", {0x00}, 0x171, "|Unsupported VGM command x0\n"},
      {"undefined_2f", {0x2F}, 0x171, "|Unsupported VGM command x2f\n"},
      {"undefined_65", {0x65}, 0x171, "|Unsupported VGM command x65\n"},
      {"undefined_6f", {0x6F}, 0x171, "|Unsupported VGM command x6f\n"},
      {"undefined_96", {0x96}, 0x171, "|Unsupported VGM command x96\n"},
      {"undefined_9f", {0x9F}, 0x171, "|Unsupported VGM command x9f\n"},
  };
}

INSTANTIATE_TEST_SUITE_P(AllCodes, CommandLength, ::testing::ValuesIn(commandCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLength, EveryCodeIsDefinedOnce) {
  // The table covers all 256 codes; only the codes the format leaves
  // undefined are reported.
  for (unsigned code = 0; code < 256; ++code) {
    auto info = VGM::commandInfo(static_cast<VGM::Command>(code), 0x171);
    bool undefined = code <= 0x2F || code == 0x65 || (code >= 0x69 && code <= 0x6F) || (code >= 0x96 && code <= 0x9F);
    EXPECT_EQ(info.kind == VGM::CommandKind::Unsupported, undefined) << std::hex << code;
    if (undefined) {
      EXPECT_EQ(info.operands, 0) << std::hex << code;
    }
  }
}

// Runs of one-byte commands (0x70-0x8F) are stepped over many at a time: of
// every length around the 16-byte steps, whether the write behind them lands
// at the time they wait, whether a run up to the end of the data ends the
// walk there, and that the codes just outside the range break a run.
TEST(Walk, RunsOfOneByteCommandsOfAnyLength) {
  for (size_t n = 0; n <= 50; ++n) {
    std::vector<uint8_t> run(n);
    uint64_t waits = 0;  // 0x7n: n + 1 samples; 0x8n: n
    for (size_t i = 0; i < n; ++i) {
      run[i] = static_cast<uint8_t>(0x70 + (i * 7) % 0x20);
      waits += (run[i] & 0x0F) + (run[i] < 0x80);
    }
    EXPECT_EQ(walk(VgmBuilder().raw(run).ym(0, 0x40, 0x21).end().build()).channel0.op[0].tl, 0x21) << n;
    // Twice, the second run behind a write (the walk takes a run there in
    // the write's step).
    const auto twice = VgmBuilder().raw(run).ym(0, 0x40, 0x21).raw(run).ym(0, 0x41, 0x22).end().build();
    RecordingSink sink;
    std::vector<std::string> notes;
    walkVgm(twice, readVgmHeader(twice), sink, notes);
    EXPECT_EQ(sink.times, (std::vector<uint64_t>{waits, 2 * waits})) << n;
    const auto image = VgmBuilder().raw(run).build();  // no end command: the run ends the data
    EXPECT_EQ(walk(image).log, "VGM v1.71") << n;
  }
  // 0x6F and 0x90 just outside the range end a run, after a short one and
  // after one longer than 16 bytes: 0x90 takes four operands, the write's
  // three bytes and one more, so the write is never made.
  for (size_t n : {2, 20}) {
    std::vector<uint8_t> bytes(n, 0x8F);
    bytes.insert(bytes.end(), {0x90, 0x52, 0x40, 0x22, 0x61, 0x80, 0x80, 0x70});
    bytes.insert(bytes.end(), 32, 0x62);  // room for whole 16-byte steps past the run
    EXPECT_EQ(walk(VgmBuilder().raw(bytes).end().build()).channel0.op[0].tl, 0) << n;
    bytes.assign(n, 0x70);
    bytes.push_back(0x6F);
    bytes.insert(bytes.end(), 32, 0x62);
    EXPECT_EQ(walk(VgmBuilder().raw(bytes).end().build()).log, "VGM v1.71|Unsupported VGM command x6f\n") << n;
  }
}

TEST(Walk, YM2612WritesCarryPortRegisterValueAndFileCounter) {
  LogCapture log;
  LogReader p;
  p.fileId = 2;
  FmPatch a = samplePatch(1);
  p.parse(VgmBuilder().patch(3, a).ym(1, 0xB0, 0x07).keyOn(3).end().build());
  ASSERT_EQ(p.instruments.items().size(), 1u);
  EXPECT_EQ(p.instruments.items()[0].fileId, 2u);
  EXPECT_EQ(p.instruments.items()[0].patch.alg, 7);
  EXPECT_EQ(p.instruments.items()[0].patch.fb, 0);
  EXPECT_EQ(p.capture().registers<OpnRegisters>(0)->patch(3), p.instruments.items()[0].patch);
}

// Header rules: where the walk starts, and how the version is printed.
struct HeaderCase {
  const char* name;
  uint32_t version;
  uint32_t offsetField;  // value at 0x34
  size_t start;          // where the walk must start
  const char* versionText;
};

class HeaderStart : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderStart, WalkStartsWhereTheVersionSays) {
  const HeaderCase& c = GetParam();
  // Fill 0x40..0x11F with waits (0x62) and put a TL write at `start`: a walk
  // that starts elsewhere either misses it or reads it misaligned.
  std::vector<uint8_t> image(0x120, 0x62);
  std::copy_n("Vgm ", 4, image.begin());
  for (size_t i = 4; i < 0x40; ++i) image[i] = 0;
  image[0x08] = static_cast<uint8_t>(c.version), image[0x09] = static_cast<uint8_t>(c.version >> 8);
  for (int i = 0; i < 4; ++i) image[0x34 + i] = static_cast<uint8_t>(c.offsetField >> (8 * i));
  image[c.start] = 0x52, image[c.start + 1] = 0x40, image[c.start + 2] = 0x33;
  image.push_back(0x66);
  WalkResult r = walk(image);
  EXPECT_EQ(r.channel0.op[0].tl, 0x33) << c.name;
  EXPECT_EQ(r.log, std::string("VGM v") + c.versionText) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Versions, HeaderStart,
    ::testing::Values(HeaderCase{"v150_offset_0c", 0x150, 0x0C, 0x40, "1.50"},
                      HeaderCase{"v171_offset_cc", 0x171, 0xCC, 0x100, "1.71"},
                      HeaderCase{"v110_ignores_offset", 0x110, 0xCC, 0x40, "1.10"},
                      HeaderCase{"v101_prints_1_1", 0x101, 0x00, 0x40, "1.1"},
                      // An offset of 0 is not set: the commands start at 0x40
                      // in every version, as libvgm starts them.
                      HeaderCase{"v151_offset_0", 0x151, 0x00, 0x40, "1.51"},
                      HeaderCase{"v171_offset_0", 0x171, 0x00, 0x40, "1.71"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Walk, OffsetInsideTheFixedHeaderStartsAt0x38) {
  // 0x34 + 2 would read the offset field's own last bytes as commands.
  std::vector<uint8_t> image(0x40, 0);
  std::copy_n("Vgm ", 4, image.begin());
  image[0x08] = 0x50, image[0x09] = 0x01;
  image[0x34] = 0x02;
  const uint8_t commands[] = {0x52, 0x40, 0x07, 0x62, 0x62, 0x62, 0x62, 0x62};
  std::copy(std::begin(commands), std::end(commands), image.begin() + 0x38);
  image.push_back(0x66);
  WalkResult r = walk(image);
  EXPECT_EQ(r.channel0.op[0].tl, 7);
  EXPECT_EQ(r.log, "VGM v1.50");
}

TEST(Walk, StopsAtEndOfSoundDataWithoutCallingTheHandler) {
  auto image = VgmBuilder().end().ym(0, 0x40, 0x11).build();
  WalkResult r = walk(image);
  EXPECT_EQ(r.log, "VGM v1.71");
  EXPECT_EQ(r.channel0.op[0].tl, 0);
}

TEST(Walk, HundredBytePlainFileCoversBytes0x40To99) {
  // Version 1.10: data from 0x40; the last write at bytes 97-99 is walked,
  // and the walk ends at the end of the data without a 0x66.
  std::vector<uint8_t> image(100, 0x62);
  std::copy_n("Vgm ", 4, image.begin());
  for (size_t i = 4; i < 0x40; ++i) image[i] = 0;
  image[0x08] = 0x10, image[0x09] = 0x01;
  image[97] = 0x52, image[98] = 0x40, image[99] = 0x44;
  WalkResult r = walk(image);
  EXPECT_EQ(r.channel0.op[0].tl, 0x44);
  EXPECT_EQ(r.log, "VGM v1.10");
}

TEST(Walk, StartBeyondTheDataWalksNothing) {
  auto image = VgmBuilder().build();
  image.resize(0x40);
  image[0x34] = 0xF0, image[0x35] = image[0x36] = image[0x37] = 0xFF;
  EXPECT_EQ(walk(image).log, "VGM v1.71");
}

TEST(Walk, RejectsWhatIsNotVgm) {
  for (auto image : {std::vector<uint8_t>{}, std::vector<uint8_t>{'V', 'g', 'm'},
                     std::vector<uint8_t>{'V', 'g', 'M', ' ', 0x52, 0x40, 0x01}}) {
    WalkResult r = walk(image);
    EXPECT_EQ(r.log, "VGM check failed");
    EXPECT_EQ(r.channel0.op[0].tl, 0);
  }
}

TEST(Walk, UnsupportedCommandLinesAreBoundedPerFile) {
  // 10,000 undefined bytes leave 16 lines and the count of the rest; the
  // walk itself goes on byte by byte to the write behind them.
  struct {
    size_t undefined;
    const char* tail;
  } cases[] = {{16, ""}, {17, "Unsupported VGM commands not shown: 1\n"},
               {10000, "Unsupported VGM commands not shown: 9984\n"}};
  for (const auto& c : cases) {
    std::string expected;
    for (int i = 0; i < 16; ++i) expected += "Unsupported VGM command x" + std::string(i % 2 ? "2f" : "0") + "\n";
    std::vector<uint8_t> undefined(c.undefined);
    for (size_t i = 0; i < undefined.size(); ++i) undefined[i] = i % 2 ? 0x2F : 0x00;
    LogCapture log;
    LogReader p;
    for (int file = 0; file < 2; ++file) {  // the bound is per file
      p.parse(VgmBuilder().raw(undefined).ym(0, 0x40, 0x21).end().build());
      EXPECT_EQ(p.capture().registers<OpnRegisters>(0)->patch(0).op[0].tl, 0x21);
      std::string notes;
      for (const std::string& line : p.notes()) notes += line;
      EXPECT_EQ(notes, expected + c.tail) << c.undefined;
    }
    EXPECT_EQ(log.text, "VGM v1.71VGM v1.71") << "the walk itself prints no note";
  }
}

// Bounds: nothing is read beyond the data, the position never wraps.
TEST(Bounds, DataBlockSizeFarBeyondTheDataEndsTheWalk) {
  // A size of 0xFFFFFFFF would wrap a 32-bit position back to the TL write
  // before it; the walk must simply end.
  auto image = VgmBuilder().ym(0, 0x40, 0x01).raw({0x67, 0x66, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}).build();
  image.insert(image.end(), {0x52, 0x40, 0x7E, 0x66});
  WalkResult r = walk(image);
  EXPECT_EQ(r.channel0.op[0].tl, 0x01);
  for (uint32_t size : {0xFFFFFFF0u, 0xFFFFFFFAu, 0xFFFFFFFBu, 0x7FFFFFFFu}) {
    auto img = VgmBuilder().raw({0x67, 0x66, 0x00}).build();
    for (int i = 0; i < 4; ++i) img.push_back(static_cast<uint8_t>(size >> (8 * i)));
    img.insert(img.end(), {0x52, 0x40, 0x7E});
    EXPECT_EQ(walk(img).channel0.op[0].tl, 0) << size;
  }
}

TEST(Bounds, CommandCutByTheEndOfTheData) {
  // Every prefix of a stream ending in commands with operands: the walk must
  // never read past the end (AddressSanitizer watches the copy's bounds) and
  // a cut write must not reach the shadow.
  auto full = VgmBuilder().ym(0, 0x40, 0x10).raw({0x67, 0x66, 0x00, 0x02, 0, 0, 0, 1, 2})
                  .raw({0x93, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}).ym(0, 0x44, 0x20).build();
  for (size_t len = 0x100; len <= full.size(); ++len) {
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(len));
    cut.shrink_to_fit();
    WalkResult r = walk(cut);
    EXPECT_EQ(r.channel0.op[1].tl, len == full.size() ? 0x20 : 0) << len;
    EXPECT_EQ(r.channel0.op[0].tl, len >= 0x103 ? 0x10 : 0) << len;
  }
}

TEST(Load, MissingOrEmptyFileIsNotWalked) {
  TempDir dir;
  struct {
    std::string path;
    const char* log;
    const char* problem;
  } cases[] = {{dir.str() + "/missing.vgm", "can't read: no such file", "no such file"},
               {dir.write("empty.vgm", {}), "VGM check failed", "empty"}};
  for (const auto& c : cases) {
    LogCapture log;
    LogReader p;
    p.load(c.path);
    EXPECT_EQ(log.text, c.log);
    EXPECT_FALSE(p.walked());
    EXPECT_EQ(p.problem(), c.problem);
  }
}

}  // namespace
}  // namespace tonecap::test
