// The GYM reader: plain GYM and GYMX (stored and zlib-compressed bodies,
// blank header texts), writes to the first YM2612, PSG writes and waits
// stepped over, truncation and damaged bodies.
#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "recording_sink.hpp"
#include "tools/log_writer.hpp"
#include "batch/log_reader.hpp"
#include "logs/gym.hpp"

namespace tonecap::test {
namespace {

using gen::GymBuilder;
using gen::GymxOptions;

struct Walked {
  GymLog log;
  WalkEnd end = WalkEnd::EndOfData;
  std::vector<ChipWrite> writes;
};

Walked walk(const std::vector<uint8_t>& image) {
  Walked w;
  w.log = openGym(image);
  RecordingSink sink;
  if (w.log.ok) w.end = walkGym(w.log.body(image), sink);
  w.writes = std::move(sink.writes);
  return w;
}

// PSG operands and an undefined byte that read as writes if stepped wrongly.
const std::vector<uint8_t> kBody = GymBuilder()
                                       .write(0, 0x28, 0xF0)
                                       .wait()
                                       .psg(0x01)
                                       .write(1, 0xB4, 0xC0)
                                       .raw({0x7F})
                                       .psg(0x02)
                                       .wait()
                                       .write(0, 0x30, 0x71)
                                       .body();
const std::vector<ChipWrite> kWrites = {
    {kFirstYM2612, 0, 0x28, 0xF0}, {kFirstYM2612, 1, 0xB4, 0xC0}, {kFirstYM2612, 0, 0x30, 0x71}};

TEST(Gym, EveryFormOfTheSameBodyGivesTheSameWrites) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    const char* format;
    bool compressed;
  };
  const std::vector<Case> cases = {
      {"raw", kBody, "GYM", false},
      {"gymx_stored", gen::gymx(kBody, {"Song", "Game", false}), "GYMX", false},
      {"gymx_blank_texts", gen::gymx(kBody), "GYMX", false},
      {"gymx_compressed", gen::gymx(kBody, {"", "", true}), "GYMX", true},
  };
  for (const Case& c : cases) {
    Walked w = walk(c.image);
    ASSERT_TRUE(w.log.ok) << c.name << ": " << w.log.error;
    EXPECT_EQ(w.log.formatName(), c.format) << c.name;
    EXPECT_EQ(w.log.compressed, c.compressed) << c.name;
    EXPECT_EQ(w.end, WalkEnd::EndOfData) << c.name;
    EXPECT_EQ(w.writes, kWrites) << c.name;
  }
}

TEST(Gym, CutCommandEndsTheWalkWithoutReadingPastIt) {
  for (std::vector<uint8_t> tail : {std::vector<uint8_t>{0x01, 0x28}, {0x02}, {0x03}}) {
    std::vector<uint8_t> image = GymBuilder().write(0, 0x28, 0xF1).body();
    image.insert(image.end(), tail.begin(), tail.end());
    std::vector<uint8_t> exact(image);
    Walked w = walk(exact);
    EXPECT_EQ(w.end, WalkEnd::Cut);
    EXPECT_EQ(w.writes, (std::vector<ChipWrite>{{kFirstYM2612, 0, 0x28, 0xF1}}));
  }
}

TEST(Gym, DamagedGymxIsRefusedWithAReason) {
  auto withSize = [](std::vector<uint8_t> image, uint32_t size) {
    for (int i = 0; i < 4; ++i) image[0x1A8 + i] = static_cast<uint8_t>(size >> (8 * i));
    return image;
  };
  const std::vector<uint8_t> packed = gen::gymx(kBody, {"", "", true});
  std::vector<uint8_t> cutStream(packed.begin(), packed.end() - 6);
  const std::vector<uint8_t> garbage = gen::gymx({0x12, 0x34, 0x56, 0x78}, {});
  const std::vector<uint8_t> header = gen::gymx({});
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"header_cut", std::vector<uint8_t>(header.begin(), header.end() - 1), "cut short"},
      {"size_too_small", withSize(packed, static_cast<uint32_t>(kBody.size() - 1)), "more bytes"},
      {"size_too_large", withSize(packed, static_cast<uint32_t>(kBody.size() + 1)), "fewer bytes"},
      // Refused before any room is taken for it.
      {"size_beyond_any_ratio", withSize(packed, 0xFFFFFFFF), "can hold"},
      {"stream_cut", cutStream, "damaged"},
      {"not_zlib", withSize(garbage, 16), "damaged"},
  };
  for (const Case& c : cases) {
    GymLog log = openGym(c.image);
    EXPECT_FALSE(log.ok) << c.name;
    EXPECT_NE(log.error.find(c.reason), std::string::npos) << c.name << ": " << log.error;
  }
}

// A compressed body is bound by the run's image limit, as a VGZ image is:
// one that unpacks past it is refused before any room is taken for it.
TEST(Gym, CompressedBodyPastTheImageLimitIsRefused) {
  constexpr uint64_t kLimit = 1 << 20;
  auto bodyOf = [](size_t size) {
    std::vector<uint8_t> body = GymBuilder().patch(0, gen::samplePatch(3)).keyOn(0).body();
    body.resize(size, 0x00);  // frame waits
    return gen::gymx(body, {"", "", true});
  };
  struct Case {
    size_t body;
    bool walked;
    const char* log;
  } cases[] = {
      {kLimit, true, "GYMX"},
      {kLimit + 1, false, "GYMX check failed: body: unpacked size of 1048577 bytes is past the memory limit of 1 MiB"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    LogReader p;
    p.imageLimit = kLimit;
    p.parse(bodyOf(c.body));
    EXPECT_EQ(p.walked(), c.walked) << c.body;
    EXPECT_EQ(log.text, c.log);
    EXPECT_EQ(p.instruments.size(), c.walked ? 1u : 0u) << c.body;
  }
}

// A plain GYM cut in the middle of a command is walked up to the cut, as
// cut VGM, S98 and GYMX logs are.
TEST(Gym, CutPlainGymIsWalkedUpToTheCut) {
  for (std::vector<uint8_t> tail : {std::vector<uint8_t>{0x01, 0x28}, {0x02}, {0x03}}) {
    std::vector<uint8_t> image = GymBuilder().patch(0, gen::samplePatch(4)).keyOn(0).wait().body();
    image.insert(image.end(), tail.begin(), tail.end());
    LogCapture log;
    LogReader p;
    p.parse(image);
    EXPECT_TRUE(p.walked());
    EXPECT_EQ(log.text, "GYM");
    EXPECT_EQ(p.instruments.size(), 1u);
  }
}

TEST(Gym, PlainGymIsRecognisedByItsCommands) {
  EXPECT_TRUE(looksLikeRawGym(GymBuilder().wait().psg(1).write(1, 0x28, 0).wait().body()));
  EXPECT_FALSE(looksLikeRawGym(kBody));  // holds an undefined byte
  EXPECT_FALSE(looksLikeRawGym(std::vector<uint8_t>{}));
  EXPECT_FALSE(looksLikeRawGym(std::vector<uint8_t>{0, 0, 3, 1, 0}));        // waits and PSG only
  EXPECT_FALSE(looksLikeRawGym(GymBuilder().write(0, 1, 2).raw({4}).body()));  // an undefined byte
  EXPECT_TRUE(looksLikeRawGym(GymBuilder().write(0, 1, 2).raw({1, 0x28}).body()));   // cut in the last write
  EXPECT_TRUE(looksLikeRawGym(GymBuilder().write(0, 1, 2).raw({3}).body()));         // cut in a PSG write
  EXPECT_FALSE(looksLikeRawGym(std::vector<uint8_t>{0, 0, 1, 0x28}));                // no whole write
  EXPECT_FALSE(looksLikeRawGym(std::vector<uint8_t>{'V', 'g', 'm', ' '}));
  EXPECT_TRUE(looksLikeGymx(gen::gymx(kBody)));
}

}  // namespace
}  // namespace tonecap::test
