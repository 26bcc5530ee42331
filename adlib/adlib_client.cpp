#include "adlib/adlib_client.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

extern char** environ;

namespace tonecap::adlib {

std::string adplugHelperPath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return kAdplugHelper;  // not found beside us: let the search path decide
  const std::filesystem::path beside = self.parent_path() / kAdplugHelper;
  // In the build tree the helper is built into cli/, beside the tool; the
  // desktop program (app/) and the tests find it there.
  const std::filesystem::path built = self.parent_path().parent_path() / "cli" / kAdplugHelper;
  if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(built, ec)) return built.string();
  return beside.string();
}

namespace {

using Clock = std::chrono::steady_clock;

class Fd {
public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int* out() { return &fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_ = -1;
};

std::string errorText(int e) { return std::strerror(e); }

std::string signalText(int sig) {
  std::string s = "signal " + std::to_string(sig);
  if (const char* abbrev = sigabbrev_np(sig)) s += std::string(", SIG") + abbrev;
  return s;
}

std::string secondsText(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", s);
  return buf;
}

AdlibResult failure(std::string why) {
  AdlibResult r;
  r.error = std::move(why);
  return r;
}

// The running helper: its process group is killed and the helper reaped
// whatever way the call ends.
class Helper {
public:
  explicit Helper(pid_t pid) : pid_(pid) {}
  ~Helper() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      reap();
    }
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // True once the helper has exited (not reaped yet, so that its group id
  // still names its group).
  bool exited() {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0)
      if (errno != EINTR) return true;  // not ours to wait for any more: nothing left to wait on
    return info.si_pid == pid_;
  }
  // Kills what is left of the group and reaps the helper: its wait status.
  int finish() {
    ::kill(-pid_, SIGKILL);
    const int status = reap();
    pid_ = -1;
    return status;
  }

private:
  int reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    return status;
  }
  pid_t pid_;
};

}  // namespace

AdlibResult readAdlibFile(std::string_view path, const AdlibClientOptions& options) {
  const std::string helper = options.helper.empty() ? adplugHelperPath() : options.helper;
  if (path.empty() || path.size() > kAdlibMaxPath || path.find('\0') != std::string_view::npos)
    return failure("the path is empty or longer than " + std::to_string(kAdlibMaxPath) + " bytes");

  // The request is written before the helper starts: it is smaller than the
  // least a pipe holds (one page), so the write never waits, and no reader
  // can be gone yet, so there is no SIGPIPE.
  const std::vector<uint8_t> request = encodeAdlibRequest(path);
  int inPipe[2], outPipe[2];
  if (::pipe2(inPipe, O_CLOEXEC) != 0) return failure("cannot start " + helper + ": " + errorText(errno));
  Fd inRead(inPipe[0]), inWrite(inPipe[1]);
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return failure("cannot start " + helper + ": " + errorText(errno));
  Fd outRead(outPipe[0]), outWrite(outPipe[1]);
  for (size_t at = 0; at < request.size();) {
    const ssize_t n = ::write(inWrite.get(), request.data() + at, request.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failure("cannot start " + helper + ": " + errorText(errno));
    at += static_cast<size_t>(n);
  }
  inWrite.reset();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
  if (!options.keepStderr) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // A group of its own, every signal at its default and none blocked (the
  // calling thread may hold SIGPIPE back while it writes a pipe).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGXCPU, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTERM, SIGINT})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const char* argv[] = {helper.c_str(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, helper.c_str(), &actions, &attr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  inRead.reset();
  outWrite.reset();
  if (spawned != 0) return failure("cannot start " + helper + ": " + errorText(spawned));
  Helper running(pid);

  const double timeout = std::clamp(options.timeoutSeconds, 0.0, 86400.0);
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
  auto msLeft = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
  };
  const std::string timedOut = std::string(kAdplugHelper) + " timed out after " +
                               secondsText(options.timeoutSeconds) + " s on this file";

  // The answer, read as it comes, up to one byte past the longest there is.
  std::vector<uint8_t> answer;
  const size_t cap = options.maxAnswerBytes;
  while (true) {
    pollfd p{outRead.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, msLeft());
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return failure("cannot read " + helper + "'s answer: " + errorText(errno));
    if (ready == 0) return failure(timedOut);
    const size_t old = answer.size();
    const size_t room = std::min<size_t>(size_t{1} << 16, cap + 1 - old);
    answer.resize(old + room);
    const ssize_t n = ::read(outRead.get(), answer.data() + old, room);
    if (n < 0) {
      answer.resize(old);
      if (errno == EINTR || errno == EAGAIN) continue;
      return failure("cannot read " + helper + "'s answer: " + errorText(errno));
    }
    answer.resize(old + static_cast<size_t>(n));
    if (n == 0) break;
    if (answer.size() > cap)
      return failure(std::string(kAdplugHelper) + " wrote more than any answer holds (" + std::to_string(cap) +
                     " bytes) on this file");
  }
  outRead.reset();

  // The output is closed; the helper itself gets what is left of the time
  // to exit (it does so at once after its answer: the first pauses are short).
  using std::chrono::microseconds;
  for (microseconds pause{50}; !running.exited(); pause = std::min(pause * 2, microseconds{16000})) {
    if (msLeft() == 0) return failure(timedOut);
    std::this_thread::sleep_for(pause);
  }
  const int status = running.finish();

  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (sig == SIGXCPU)
      return failure(std::string(kAdplugHelper) + " ran out of CPU time on this file (" + signalText(sig) + ")");
    return failure(std::string(kAdplugHelper) + " crashed on this file (" + signalText(sig) + ")");
  }
  AdlibResult decoded = decodeAdlibAnswer(answer);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 0 || decoded.refused) return decoded;  // an answer of a helper that exited well, or its refusal
  return failure(std::string(kAdplugHelper) + " stopped with status " + std::to_string(code) +
                 (answer.empty() ? " without an answer" : " on this file"));
}

}  // namespace tonecap::adlib
