#pragma once
// The WAV notes of `tonecap-cli --wav` are rendered by a helper program,
// tonecap-render, that lives beside the tool: the emulator library stays out
// of the tool, which is then linked statically and starts in a fraction of
// the time (an archive run is a few tens of milliseconds).
//
// The tool starts the helper as `tonecap-render --threads N`, writes the jobs
// to its standard input and closes it; the helper reads them all, then
// renders them on N threads, writes each WAV file as soon as it is rendered
// and prints one line per job on its standard output as it finishes: the
// job's index (from 0, in decimal), a space, and nothing when the file was
// written, otherwise why not. The files do not depend on N.
//
//   job   wav path   UTF-8 bytes, then a NUL
//         level      1 byte: 0 as rendered, 1 scaled to the hearing level
//                    (preview/level.hpp)
//         length     4 bytes, little-endian: the log's size
//         log        the note's VGM log (preview/note.hpp)
#include <cstdint>
#include <functional>
#include <string_view>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tonecap::cli {

struct RenderJob {
  std::string wavPath;
  std::vector<uint8_t> log;
  bool normalise = false;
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

// One answer line of the helper: "<index> <why not>", parsed; false when the
// line is not of that form.
bool parseRenderAnswer(std::string_view line, size_t& index, std::string& message);

// Runs the helper at `helper` over the jobs on `threads` threads: one answer
// per job, in job order, empty when its file was written. `finished` (when
// given) is called as each answer comes in, with how many have come. A
// helper that stops early (ended by a signal on some job, say) is started
// again for the jobs it did not answer, one at a time until the job it stops
// on is found, which gets why it stopped; when two helpers in a row stop
// before answering anything, or one cannot be started, the jobs left get why.
std::vector<std::string> runRenderHelper(const std::string& helper, const std::vector<RenderJob>& jobs,
                                         unsigned threads = 1,
                                         const std::function<void(size_t done, size_t index)>& finished = {});

}  // namespace tonecap::cli
