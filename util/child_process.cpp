#include "util/child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tonecap {
namespace {

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

std::string errorText(int e) { return std::strerror(e); }

}  // namespace

bool writeToPipe(int fd, std::span<const uint8_t> bytes) {
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  bool ok = true;
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      if (errno == EPIPE) {
        // Taken back: the signal was raised for this write only.
        const timespec now{0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {}
      }
      break;
    }
    at += static_cast<size_t>(n);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

std::string signalText(int sig) {
  std::string s = "signal " + std::to_string(sig);
  if (const char* abbrev = sigabbrev_np(sig)) s += std::string(", SIG") + abbrev;
  return s;
}

std::string besideProgram(const char* name) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return name;  // not found beside us: let the search path decide
  const std::filesystem::path beside = self.parent_path() / name;
  // In the build tree the helpers are built into cli/, beside the tool; the
  // desktop program (app/) and the tests find them there.
  const std::filesystem::path built = self.parent_path().parent_path() / "cli" / name;
  if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(built, ec)) return built.string();
  return beside.string();
}

std::optional<RequestPath> requestPath(std::string_view path, size_t maxBytes) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  if (path.size() <= maxBytes) return RequestPath{std::string(path), {}};
  const size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos || slash + 1 == path.size() || path.size() - slash - 1 > maxBytes)
    return std::nullopt;
  return RequestPath{std::string(path.substr(slash + 1)), std::string(slash ? path.substr(0, slash) : "/")};
}

ChildProcess::~ChildProcess() {
  if (out_ >= 0) ::close(out_);
  if (in_ >= 0) ::close(in_);
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    reap();
  }
}

std::string ChildProcess::start(const std::string& path, std::span<const uint8_t> request, bool keepStderr,
                                const std::string& workDir) {
  return spawn(path, request, keepStderr, false, workDir);
}

std::string ChildProcess::startServing(const std::string& path, std::span<const uint8_t> request, bool keepStderr) {
  return spawn(path, request, keepStderr, true, {});
}

bool ChildProcess::write(std::span<const uint8_t> bytes) { return in_ >= 0 && writeToPipe(in_, bytes); }

std::string ChildProcess::spawn(const std::string& path, std::span<const uint8_t> request, bool keepStderr,
                                bool keepInput, const std::string& workDir) {
  int inPipe[2], outPipe[2];
  if (::pipe2(inPipe, O_CLOEXEC) != 0) return "cannot start " + path + ": " + errorText(errno);
  Fd inRead(inPipe[0]), inWrite(inPipe[1]);
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return "cannot start " + path + ": " + errorText(errno);
  Fd outRead(outPipe[0]), outWrite(outPipe[1]);
  // A helper that serves several requests reads its first once it runs; a
  // single request goes before the start, so its write never waits.
  for (size_t at = 0; !keepInput && at < request.size();) {
    const ssize_t n = ::write(inWrite.fd, request.data() + at, request.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "cannot start " + path + ": " + errorText(errno);
    at += static_cast<size_t>(n);
  }
  if (!keepInput) inWrite.reset();
  // Room for the helper to read ahead while the caller works on what came
  // before (a hint: the system's limit may keep the pipe smaller).
  ::fcntl(outRead.fd, F_SETPIPE_SZ, 1 << 20);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inRead.fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outWrite.fd, STDOUT_FILENO);
  if (!keepStderr) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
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
  // A program named by a relative path is found from the caller's folder.
  std::string program = path;
  if (!workDir.empty() && program.find('/') != std::string::npos && program.front() != '/') {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(program, ec);
    if (!ec) program = absolute.string();
  }
  const char* argv[] = {program.c_str(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, &attr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return "cannot start " + path + ": " + errorText(spawned);
  pid_ = pid;
  out_ = outRead.release();
  in_ = inWrite.release();
  if (keepInput && !write(request)) return "cannot start " + path + ": it took no request";
  return {};
}

std::optional<size_t> ChildProcess::read(uint8_t* to, size_t n, int timeoutMs, bool& timedOut, std::string& error) {
  timedOut = false;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{out_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      error = errorText(errno);
      return std::nullopt;
    }
    if (ready == 0) {
      timedOut = true;
      return std::nullopt;
    }
    const ssize_t got = ::read(out_, to, n);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      error = errorText(errno);
      return std::nullopt;
    }
    return static_cast<size_t>(got);
  }
}

bool ChildProcess::hasExited() {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0)
    if (errno != EINTR) return true;  // not ours to wait for any more: nothing left to wait on
  return info.si_pid == pid_;
}

int ChildProcess::reap() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
  return status;
}

int ChildProcess::finish(int timeoutMs, bool& exited) {
  if (out_ >= 0) ::close(out_);
  if (in_ >= 0) ::close(in_);
  out_ = in_ = -1;
  exited = false;
  if (pid_ <= 0) return 0;
  // It exits at once after its answer as a rule: the first pauses are short.
  using std::chrono::microseconds;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (microseconds pause{50};; pause = std::min(pause * 2, microseconds{16000})) {
    if (hasExited()) {
      exited = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
  }
  // The group id names the group until the helper is reaped.
  ::kill(-pid_, SIGKILL);
  const int status = reap();
  pid_ = -1;
  return status;
}

}  // namespace tonecap
