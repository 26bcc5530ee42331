#pragma once
// The helper programs' own side of util/child_process.hpp: the limits a
// helper puts on itself before it touches an untrusted file, its request
// read from standard input, and whole writes of its answer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <sys/resource.h>
#include <vector>

namespace tonecap::helper {

struct Limits {
  rlim_t cpuSeconds;      // CPU time, then SIGXCPU
  rlim_t cpuKillSeconds;  // then SIGKILL (RLIM_INFINITY: none, the time can be renewed)
  rlim_t openFiles;
  rlim_t addressSpace = rlim_t{1} << 30;
};

// Address space as given (not under AddressSanitizer, which reserves far
// more), CPU time as given, no core files, no file written (size limit 0),
// at most `openFiles` descriptors.
void limitSelf(const Limits& limits);

// A helper that serves one job after the other: `seconds` more CPU time from
// now on for the next job (the kill limit must have been left unlimited).
void renewCpuTime(rlim_t seconds);

// Standard input up to its end, or a little past `most` bytes: a request is
// short, and anything longer is not one.
std::vector<uint8_t> readRequest(size_t most);

// All of `bytes` to `fd`, through interrupted writes: false when it could
// not be written.
bool writeAll(int fd, std::span<const uint8_t> bytes);

}  // namespace tonecap::helper
