// tonecap-render: the WAV notes of tonecap-cli --wav, rendered with libgme
// (the job stream is described in cli/render_jobs.hpp). Not meant to be run
// by hand.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cli/render_jobs.hpp"
#include "preview/render.hpp"

int main() {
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
  for (const tonecap::cli::RenderJob& job : *jobs) {
    std::string error;
    const std::optional<tonecap::Pcm> pcm = tonecap::renderLog(job.log, {}, &error);
    if (pcm && !tonecap::writeWav(job.wavPath, *pcm)) error = std::string("cannot write the file: ") + std::strerror(errno);
    for (char& c : error)
      if (c == '\n') c = ' ';
    // Each answer leaves at once: should the emulator end this process on
    // a later job, the tool still has every answer before it.
    std::fputs((error + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
