// tonecap-render: the emulators' sound for the tools, in a process of its own.
//
//   tonecap-render --threads N
//       the WAV notes of tonecap-cli --wav (the job stream is described in
//       cli/render_jobs.hpp), rendered on N threads, each by its family
//       (preview/render.hpp); only the note logs the tool builds are
//       played, any other log is refused unplayed
//   tonecap-render --song FILE CHANNEL FROM FRAMES
//       the desktop program's "Play in song": FRAMES frames of the log FILE
//       from frame FROM (44.1 kHz) with only YM2612 channel index CHANNEL
//       audible, as 16-bit stereo PCM (little-endian) on standard output
//
// Not meant to be run by hand.
#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/render_jobs.hpp"
#include "preview/level.hpp"
#include "preview/render.hpp"
#include "preview/song.hpp"
#include "util/fileio.hpp"

namespace {

bool number(const char* text, uint64_t& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoull(text, &end, 10);
  return errno == 0 && end != text && *end == 0;
}

int song(int argc, char** argv) {
  uint64_t channel = 0, from = 0, frames = 0;
  if (argc != 6 || !number(argv[3], channel) || !number(argv[4], from) || !number(argv[5], frames) ||
      frames > 60u * 44100) {
    std::fputs("tonecap-render: --song FILE CHANNEL FROM FRAMES\n", stderr);
    return 2;
  }
  const std::vector<uint8_t> log = tonecap::readWholeFile(argv[2]);
  if (log.empty()) {
    std::fprintf(stderr, "tonecap-render: cannot read %s\n", argv[2]);
    return 1;
  }
  std::string error;
  const auto pcm = tonecap::renderSongExcerpt(
      log, {static_cast<unsigned>(channel), from, frames}, &error);
  if (!pcm) {
    std::fprintf(stderr, "tonecap-render: %s\n", error.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(pcm->samples.size() * 2);
  for (int16_t s : pcm->samples) {
    bytes.push_back(static_cast<uint8_t>(s));
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
  }
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0 ? 0 : 1;
}

// One job: its note rendered, scaled when asked, written; why not otherwise.
// Only the note logs the tool builds are played, each by its family.
std::string renderJob(const tonecap::cli::RenderJob& job) {
  std::string error;
  const std::optional<tonecap::Pcm> pcm = tonecap::renderNoteLog(job.log, job.normalise, &error);
  if (!pcm) return error;
  if (!tonecap::writeWav(job.wavPath, *pcm)) return std::string("cannot write the file: ") + std::strerror(errno);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--song") == 0) return song(argc, argv);
  uint64_t threads = 1;
  if (argc == 3 && std::strcmp(argv[1], "--threads") == 0) {
    if (!number(argv[2], threads) || threads == 0 || threads > 1024) {
      std::fputs("tonecap-render: --threads takes 1 to 1024\n", stderr);
      return 2;
    }
  } else if (argc != 1) {
    std::fputs("tonecap-render: --threads N, or --song FILE CHANNEL FROM FRAMES\n", stderr);
    return 2;
  }

  std::string stream;
  if (!tonecap::cli::readToEnd(STDIN_FILENO, stream)) {
    std::perror("tonecap-render: standard input");
    return 2;
  }
  const auto jobs = tonecap::cli::decodeRenderJobs(
      {reinterpret_cast<const uint8_t*>(stream.data()), stream.size()});
  if (!jobs) {
    std::fputs("tonecap-render: the jobs on standard input are cut short\n", stderr);
    return 2;
  }
  std::atomic<size_t> next{0};
  std::mutex out;
  bool written = true;
  auto work = [&] {
    for (size_t i; (i = next++) < jobs->size();) {
      std::string why = renderJob((*jobs)[i]);
      std::replace(why.begin(), why.end(), '\n', ' ');
      const std::string line = std::to_string(i) + " " + why + "\n";
      // Each answer leaves at once: should the emulator end this process
      // on a later job, the tool still has every answer before it.
      std::lock_guard guard(out);
      written = std::fputs(line.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 && written;
    }
  };
  std::vector<std::thread> pool;
  for (uint64_t t = 1; t < std::min<uint64_t>(threads, jobs->size()); ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  return written ? 0 : 1;
}
