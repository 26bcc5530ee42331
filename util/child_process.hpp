#pragma once
// A helper program run for one job: a request written to its standard input,
// its answer read from its standard output as it comes.
//
// The helper runs in a process group of its own, every signal at its default,
// with no standard error (unless kept) and no descriptor of the caller but its
// two pipes, so that helpers started from several threads at once do not hold
// each other's pipes open. Whatever way the caller is done with it, the whole
// group is killed and the helper reaped.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tonecap {

// A file's path as a helper's request carries it: the path itself when it
// is at most `maxBytes` long; a longer one (the system takes up to 4095
// bytes) as its name, the helper started in its folder. Nothing when
// neither fits (an empty path, a NUL, a name of its own too long).
struct RequestPath {
  std::string path;
  std::string workDir;  // empty: the caller's
};
std::optional<RequestPath> requestPath(std::string_view path, size_t maxBytes);

class ChildProcess {
public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the program at `path` (searched in PATH when it has no "/") with
  // `request` on its standard input, which is then closed. The request must
  // be shorter than a pipe holds at least (4096 bytes): it is written before
  // the helper starts, so the write never waits and never meets a closed
  // pipe. With `workDir` not empty the program starts in that folder. Empty
  // on success, else why it could not start.
  std::string start(const std::string& path, std::span<const uint8_t> request, bool keepStderr = false,
                    const std::string& workDir = {});
  // As `start`, but its standard input stays open for the requests after
  // the first (`write`), until `finish`; the first request is written once
  // the helper runs, so it may be of any size.
  std::string startServing(const std::string& path, std::span<const uint8_t> request, bool keepStderr = false);
  // Writes all of `bytes` to its standard input (kept open by
  // `startServing`): false when it is gone or the write failed. The writing
  // thread holds SIGPIPE back meanwhile.
  bool write(std::span<const uint8_t> bytes);

  // Reads up to `n` bytes of its output, waiting at most `timeoutMs` for
  // any: how many (0 at its end), or nothing on a time-out ("timedOut" set)
  // or an error (why in `error`).
  std::optional<size_t> read(uint8_t* to, size_t n, int timeoutMs, bool& timedOut, std::string& error);

  // Closes its output, waits up to `timeoutMs` for it to exit, then kills
  // what is left of its group and reaps it: its wait status; `exited` tells
  // whether it exited by itself within the time.
  int finish(int timeoutMs, bool& exited);

private:
  std::string spawn(const std::string& path, std::span<const uint8_t> request, bool keepStderr, bool keepInput,
                    const std::string& workDir);
  bool hasExited();
  int reap();

  pid_t pid_ = -1;
  int out_ = -1;  // the read end of its standard output
  int in_ = -1;   // the write end of its standard input, when kept open
};

// Writes all of `bytes` to the pipe `fd`: false when its reader went away
// or the write failed. A reader that is gone raises SIGPIPE, which would end
// the program: it is held back for the writing thread and taken back if
// raised.
bool writeToPipe(int fd, std::span<const uint8_t> bytes);

// "signal 11, SIGSEGV".
std::string signalText(int sig);

// The path of `name` in the folder of the running program; `name` itself
// when that folder cannot be told (the search path decides then).
std::string besideProgram(const char* name);

}  // namespace tonecap
