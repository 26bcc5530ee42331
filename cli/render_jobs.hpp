#pragma once
// The WAV notes of `tonecap-cli --wav` are rendered by a helper program,
// tonecap-render, that lives beside the tool: the emulator library stays out
// of the tool, which is then linked statically and starts in a fraction of
// the time (an archive run is a few tens of milliseconds).
//
// The tool writes the jobs to the helper's standard input and closes it;
// the helper reads them all, then renders and writes each WAV file in turn
// and prints one line per job on its standard output: empty when the file
// was written, otherwise why not.
//
//   job   wav path   UTF-8 bytes, then a NUL
//         length     4 bytes, little-endian: the log's size
//         log        the note's VGM log (preview/note.hpp)
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tonecap::cli {

struct RenderJob {
  std::string wavPath;
  std::vector<uint8_t> log;
  friend bool operator==(const RenderJob&, const RenderJob&) = default;
};

std::vector<uint8_t> encodeRenderJobs(const std::vector<RenderJob>& jobs);
// Empty when the stream is cut short or a path holds no terminating NUL.
std::optional<std::vector<RenderJob>> decodeRenderJobs(std::span<const uint8_t> stream);

// Everything `fd` holds until its end, appended to `out`; false when a read
// failed (what came before it is kept).
bool readToEnd(int fd, std::string& out);

// The helper's file name, and where the tool looks for it: beside its own
// executable.
inline constexpr const char* kRenderHelper = "tonecap-render";
std::string renderHelperPath();

// Runs the helper at `helper` over the jobs: one answer per job, in order,
// empty when its file was written. A helper that stops early (ended by a
// signal on some job, say) is started again for the jobs after the first it
// did not answer, which gets why it stopped; when two helpers in a row stop
// before answering anything, or one cannot be started, the jobs left get why.
std::vector<std::string> runRenderHelper(const std::string& helper, const std::vector<RenderJob>& jobs);

}  // namespace tonecap::cli
