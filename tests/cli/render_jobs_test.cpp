// The job stream between tonecap-cli and its WAV helper, and the tool's side
// of a helper that cannot start or stops early.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "cli/render_jobs.hpp"
#include "preview/note.hpp"
#include "tools/log_writer.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

using cli::RenderJob;

TEST(RenderJobs, StreamKeepsEveryJobAndRefusesACutOne) {
  const std::vector<RenderJob> jobs = {
      {"notes/a\nb \xC3\xA9.wav", {0x56, 0x67, 0x6D, 0x20, 0x00, 0x66}, true},  // a newline in the name, a NUL in the log
      {"empty.wav", {}, false},
      {"c.wav", std::vector<uint8_t>(300, 0x70), true},
  };
  const std::vector<uint8_t> stream = cli::encodeRenderJobs(jobs);
  ASSERT_EQ(cli::decodeRenderJobs(stream), jobs);

  // Cut anywhere: whole jobs where the cut falls between two, else refused.
  std::vector<size_t> boundaries = {0};
  for (const RenderJob& j : jobs) boundaries.push_back(boundaries.back() + j.wavPath.size() + 1 + 1 + 4 + j.log.size());
  for (size_t cut = 0; cut < stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    const auto decoded = cli::decodeRenderJobs(std::span(stream).first(cut));
    const auto whole = std::find(boundaries.begin(), boundaries.end(), cut);
    if (whole == boundaries.end()) {
      EXPECT_FALSE(decoded);
    } else {
      ASSERT_TRUE(decoded);
      EXPECT_EQ(*decoded, std::vector<RenderJob>(jobs.begin(), jobs.begin() + (whole - boundaries.begin())));
    }
  }
}

TEST(RenderJobs, JobsTheHelperDidNotAnswerSayWhy) {
  TempDir dir;
  const std::vector<RenderJob> jobs = {{"a.wav", {1}}, {"b.wav", {2}}, {"c.wav", {3}}};

  const std::string missing = (dir.path() / "no-such-helper").string();
  EXPECT_EQ(cli::runRenderHelper(missing, jobs),
            std::vector<std::string>(3, "cannot start " + missing + ": No such file or directory"));

  // Reads its input, answers two jobs (one failed), then stops.
  const std::string early = dir.write("early", {});
  {
    std::ofstream(early) << "#!/bin/sh\ncat >/dev/null\nprintf '2 no room\\n0 \\n'\nexit 3\n";
  }
  std::filesystem::permissions(early, std::filesystem::perms::owner_all);
  std::vector<size_t> order;
  EXPECT_EQ(cli::runRenderHelper(early, jobs, 2, [&](size_t done, size_t index) {
              EXPECT_EQ(done, order.size() + 1);
              order.push_back(index);
            }),
            (std::vector<std::string>{"", early + " stopped with status 3", "no room"}));
  EXPECT_EQ(order, (std::vector<size_t>{2, 0}));  // as they finished

  // An answer that is not one, or answers a job again, ends the reading.
  const std::string garbled = dir.write("garbled", {});
  {
    std::ofstream(garbled) << "#!/bin/sh\ncat >/dev/null\nprintf '1 \\n1 \\n0 \\n'\n";
  }
  std::filesystem::permissions(garbled, std::filesystem::perms::owner_all);
  EXPECT_EQ(cli::runRenderHelper(garbled, jobs),
            (std::vector<std::string>(
                {garbled + " stopped with status 0", "", garbled + " stopped with status 0"})));
  size_t index = 9;
  std::string message;
  EXPECT_TRUE(cli::parseRenderAnswer("12 cannot write the file", index, message));
  EXPECT_EQ(index, 12u);
  EXPECT_EQ(message, "cannot write the file");
  for (const char* bad : {"", " x", "x 1", "12", "-1 a"}) EXPECT_FALSE(cli::parseRenderAnswer(bad, index, message)) << bad;

  // Stops without reading: the tool is not ended by the closed pipe.
  const std::string deaf = dir.write("deaf", {});
  {
    std::ofstream(deaf) << "#!/bin/sh\nexit 0\n";
  }
  std::filesystem::permissions(deaf, std::filesystem::perms::owner_all);
  std::vector<RenderJob> big = jobs;
  big[0].log.assign(1 << 20, 0x70);  // past any pipe's buffer
  EXPECT_EQ(cli::runRenderHelper(deaf, big), std::vector<std::string>(3, deaf + " stopped with status 0"));
}

// A helper ended by a signal on one job is started again for the jobs it
// did not answer: only that job goes unanswered, on one thread or several.
TEST(RenderJobs, HelperEndedOnOneJobLosesOnlyThatJob) {
  TempDir dir;
  const std::string crashing = dir.write("crashing", {});
  {
    // Answers every job up to one named boom.wav, and ends itself there.
    std::ofstream(crashing) << "#!/bin/sh\ni=0\nfor p in $(tr '\\000' '\\n' | grep -a 'wav$'); do\n"
                               "  case $p in *boom.wav) kill -SEGV $$;; esac\n  echo \"$i \"\n  i=$((i+1))\ndone\n";
  }
  std::filesystem::permissions(crashing, std::filesystem::perms::owner_all);
  const std::vector<RenderJob> jobs = {{"a.wav", {}}, {"boom.wav", {}}, {"c.wav", {}}, {"d.wav", {}}};
  for (unsigned threads : {1u, 2u}) {
    size_t finished = 0;
    EXPECT_EQ(cli::runRenderHelper(crashing, jobs, threads, [&](size_t, size_t) { ++finished; }),
              (std::vector<std::string>{"", crashing + " stopped on signal 11", "", ""}))
        << threads;
    EXPECT_EQ(finished, 3u) << threads;
  }
}

// The real helper answers a job that holds no note log with the reason, and
// renders the jobs around it.
TEST(RenderJobs, HelperRefusesWhatIsNotANoteLog) {
  TempDir dir;
  const std::string helper =
      (std::filesystem::path(TONECAP_CLI_PATH).parent_path() / cli::kRenderHelper).string();
  const std::vector<uint8_t> note = previewVgm(samplePatch(1), {.holdSeconds = 0.1, .releaseSeconds = 0.1});
  std::vector<uint8_t> gym = gen::gymx(gen::GymBuilder().patch(0, samplePatch(1)).keyOn(0).wait().body());
  const std::vector<RenderJob> jobs = {
      {dir.str() + "/a.wav", note}, {dir.str() + "/gym.wav", gym}, {dir.str() + "/c.wav", note}};
  EXPECT_EQ(cli::runRenderHelper(helper, jobs), (std::vector<std::string>{"", "not a VGM log", ""}));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "a.wav"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "gym.wav"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "c.wav"));
}

}  // namespace
}  // namespace tonecap::test
