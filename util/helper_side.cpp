#include "util/helper_side.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#if defined(__SANITIZE_ADDRESS__)
#define TONECAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TONECAP_ASAN 1
#endif
#endif

namespace tonecap::helper {
namespace {

void limit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit l{soft, hard};
  setrlimit(resource, &l);
}

}  // namespace

void limitSelf(const Limits& limits) {
#ifndef TONECAP_ASAN
  limit(RLIMIT_AS, limits.addressSpace, limits.addressSpace);
#endif
  limit(RLIMIT_CPU, limits.cpuSeconds, limits.cpuKillSeconds);
  limit(RLIMIT_CORE, 0, 0);
  limit(RLIMIT_FSIZE, 0, 0);
  limit(RLIMIT_NOFILE, limits.openFiles, limits.openFiles);
}

void renewCpuTime(rlim_t seconds) {
  rusage used{};
  getrusage(RUSAGE_SELF, &used);
  const rlim_t spent = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 1;
  rlimit l{};
  getrlimit(RLIMIT_CPU, &l);
  l.rlim_cur = l.rlim_max == RLIM_INFINITY ? spent + seconds : std::min(spent + seconds, l.rlim_max);
  setrlimit(RLIMIT_CPU, &l);
}

std::vector<uint8_t> readRequest(size_t most) {
  std::vector<uint8_t> bytes;
  uint8_t buf[4096];
  while (bytes.size() <= most) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  return bytes;
}

bool writeAll(int fd, std::span<const uint8_t> bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace tonecap::helper
