// One note of a patch through the YM2612 emulation, and its WAV file.
#include <gtest/gtest.h>

#include <cmath>

#include "fm/family.hpp"
#include "preview/render.hpp"
#include "tools/log_writer.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

double rms(const Pcm& pcm, size_t fromFrame, size_t toFrame) {
  double sum = 0;
  for (size_t i = fromFrame * 2; i < toFrame * 2; ++i) sum += double(pcm.samples[i]) * pcm.samples[i];
  return std::sqrt(sum / double((toFrame - fromFrame) * 2));
}

// A plain sine: only operator 4 sounds (algorithm 7, the others at tl 127).
FmPatch sine() {
  FmPatch p;
  p.alg = 7;
  for (FmOperator& o : p.op) o = FmOperator{.mul = 1, .tl = 127, .ar = 31, .d1r = 0, .d2r = 0, .d1l = 0, .rr = 8};
  p.op[3].tl = 0;
  return p;
}

TEST(Preview, AudiblePatchSoundsForTheTimeAsked) {
  for (const NoteOptions& o : {NoteOptions{}, NoteOptions{.key = 48, .holdSeconds = 0.25, .releaseSeconds = 0.1,
                                                          .sampleRate = 22050}}) {
    SCOPED_TRACE(o.sampleRate);
    std::string error;
    const std::optional<Pcm> pcm = renderPreview(sine(), o, &error);
    ASSERT_TRUE(pcm) << error;
    EXPECT_EQ(pcm->sampleRate, o.sampleRate);
    EXPECT_EQ(pcm->frames(), size_t(std::lround((o.holdSeconds + o.releaseSeconds) * o.sampleRate)));
    // Full scale is 32767; a held note sits far above the noise floor.
    const double held = rms(*pcm, 0, size_t(o.holdSeconds * o.sampleRate));
    EXPECT_GT(held, 2000.0);
  }
}

TEST(Preview, CarriersAtTotalLevel127AreSilent) {
  for (uint8_t alg = 0; alg < 8; ++alg) {
    SCOPED_TRACE(int(alg));
    FmPatch p = samplePatch(alg + 10);
    p.alg = alg;
    for (unsigned s = 0; s < 4; ++s)
      if (traits(p.family).carriers(p) >> s & 1) p.op[s].tl = 127;
    const std::optional<Pcm> pcm = renderPreview(p, {.holdSeconds = 0.3, .releaseSeconds = 0.1});
    ASSERT_TRUE(pcm);
    EXPECT_LT(rms(*pcm, 0, pcm->frames()), 20.0);
  }
}

TEST(Preview, NoteHasThePitchAsked) {
  // A4 = 440 Hz and A3 = 220 Hz: rising zero crossings of the left channel
  // over half a second of the held note.
  for (auto [key, hz] : {std::pair<uint8_t, double>{69, 440.0}, {57, 220.0}}) {
    SCOPED_TRACE(int(key));
    const std::optional<Pcm> pcm = renderPreview(sine(), {.key = key, .holdSeconds = 1.0, .releaseSeconds = 0});
    ASSERT_TRUE(pcm);
    int rising = 0;
    for (size_t f = 22050; f < 44100; ++f) rising += pcm->samples[2 * f - 2] < 0 && pcm->samples[2 * f] >= 0;
    EXPECT_NEAR(rising, hz / 2, 3);
  }
}

TEST(Preview, PitchTable) {
  EXPECT_EQ(fmPitch(69).block, 4);
  EXPECT_EQ(fmPitch(69).fnum, 1083);
  EXPECT_EQ(fmPitch(81).block, 5);  // an octave up: the next block, the same F-number
  EXPECT_EQ(fmPitch(81).fnum, 1083);
  EXPECT_EQ(fmPitch(0).block, 0);
  EXPECT_EQ(fmPitch(127).block, 7);  // above the chip's range: the highest it plays
  EXPECT_EQ(fmPitch(127).fnum, 2047);
}

TEST(Preview, OpmPatchIsNotRendered) {
  FmPatch p = samplePatch(1);
  p.family = Family::OPM;
  std::string error;
  EXPECT_FALSE(renderPreview(p, {}, &error));
  EXPECT_NE(error.find("YM2151"), std::string::npos);
}

// The emulator is handed note logs only: anything else it could open (a
// GYM log, a VGM file with other chips or a tag) is refused with a reason
// before it sees it.
TEST(Preview, OnlyNoteLogsReachTheEmulator) {
  const std::vector<uint8_t> note = previewVgm(sine(), {.holdSeconds = 0.1, .releaseSeconds = 0.1});
  ASSERT_TRUE(renderLog(note));
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> v = note;
    std::copy(bytes.begin(), bytes.end(), v.begin() + static_cast<std::ptrdiff_t>(at));
    return v;
  };
  std::vector<uint8_t> cut(note.begin(), note.end() - 1);
  std::vector<uint8_t> longer = note;
  longer.insert(longer.end() - 1, {0x50, 0x9F});  // a PSG write before the end
  for (int i = 0; i < 4; ++i) longer[4 + i] = static_cast<uint8_t>((longer.size() - 4) >> (8 * i));
  std::vector<uint8_t> gym = gen::gymx(gen::GymBuilder().patch(0, sine()).keyOn(0).wait().wait().body());
  gym.resize(std::max<size_t>(gym.size(), 0x100), 0);
  const struct {
    const char* name;
    std::vector<uint8_t> log;
    const char* error;
  } cases[] = {
      {"gymx", gym, "not a VGM log"},
      {"tiny", {'V', 'g', 'm', ' '}, "not a note log: 4 bytes"},
      {"cut", cut, "not a note log: its length field is not its length"},
      {"psg_clock", with(0x0C, {0x99, 0x9E, 0x36, 0x00}), "not a note log: its header names more than a YM2612"},
      {"gd3_offset", with(0x14, {0x10}), "not a note log: its header names more than a YM2612"},
      {"old_version", with(0x08, {0x10, 0x01}), "not a note log: its header is not one"},
      {"psg_write", longer, "not a note log: command x50 at byte "},
      {"no_end", with(note.size() - 1, {0x62}), "not a note log: no end command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(renderLog(c.log, {}, &error));
    EXPECT_EQ(error.substr(0, std::string_view(c.error).size()), c.error);
    EXPECT_EQ(noteLogProblem(c.log), error);
  }
}

TEST(Preview, WavFileHoldsTheSamples) {
  Pcm pcm{22050, {1, -1, 32767, -32768, 0, 258}};
  TempDir dir;
  const std::string path = (dir.path() / "note.wav").string();
  ASSERT_TRUE(writeWav(path, pcm));
  const std::vector<uint8_t> bytes = readFile(path);
  ASSERT_EQ(bytes.size(), 44u + 12u);
  auto le32 = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24; };
  auto le16 = [&](size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(le32(4), 36u + 12u);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le16(20), 1);         // PCM
  EXPECT_EQ(le16(22), 2);         // stereo
  EXPECT_EQ(le32(24), 22050u);    // rate
  EXPECT_EQ(le32(28), 22050u * 4);
  EXPECT_EQ(le16(34), 16);
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  EXPECT_EQ(le32(40), 12u);
  for (size_t i = 0; i < pcm.samples.size(); ++i) EXPECT_EQ(int16_t(le16(44 + 2 * i)), pcm.samples[i]) << i;
}

}  // namespace
}  // namespace tonecap::test
