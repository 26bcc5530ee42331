// tonecap-render: the WAV notes of tonecap-cli --wav, rendered with libgme
// (the job stream is described in cli/render_jobs.hpp). Not meant to be run
// by hand.
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/render_jobs.hpp"
#include "preview/render.hpp"

int main() {
  std::vector<uint8_t> stream;
  uint8_t buf[1 << 16];
  for (ssize_t n; (n = ::read(STDIN_FILENO, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      std::perror("tonecap-render: standard input");
      return 2;
    }
    stream.insert(stream.end(), buf, buf + n);
  }
  const auto jobs = tonecap::cli::decodeRenderJobs(stream);
  if (!jobs) {
    std::fputs("tonecap-render: the jobs on standard input are cut short\n", stderr);
    return 2;
  }
  for (const tonecap::cli::RenderJob& job : *jobs) {
    std::string error;
    const std::optional<tonecap::Pcm> pcm = tonecap::renderLog(job.log, {}, &error);
    if (pcm && !tonecap::writeWav(job.wavPath, *pcm)) error = "cannot write the file";
    for (char& c : error)
      if (c == '\n') c = ' ';
    std::fputs((error + "\n").c_str(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
