#include "cli/render_jobs.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "logs/log_walk.hpp"

extern char** environ;

namespace tonecap::cli {

std::vector<uint8_t> encodeRenderJobs(const std::vector<RenderJob>& jobs) {
  std::vector<uint8_t> out;
  for (const RenderJob& job : jobs) {
    out.insert(out.end(), job.wavPath.begin(), job.wavPath.end());
    out.push_back(0);
    const auto n = static_cast<uint32_t>(job.log.size());
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(n >> shift));
    out.insert(out.end(), job.log.begin(), job.log.end());
  }
  return out;
}

std::optional<std::vector<RenderJob>> decodeRenderJobs(std::span<const uint8_t> stream) {
  std::vector<RenderJob> jobs;
  size_t at = 0;
  while (at < stream.size()) {
    const auto* nul = static_cast<const uint8_t*>(std::memchr(stream.data() + at, 0, stream.size() - at));
    if (!nul) return std::nullopt;
    RenderJob job;
    job.wavPath.assign(reinterpret_cast<const char*>(stream.data() + at), static_cast<size_t>(nul - (stream.data() + at)));
    at = static_cast<size_t>(nul - stream.data()) + 1;
    if (stream.size() - at < 4) return std::nullopt;
    const uint32_t n = le32(stream.data() + at);
    at += 4;
    if (stream.size() - at < n) return std::nullopt;
    job.log.assign(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    jobs.push_back(std::move(job));
  }
  return jobs;
}

bool readToEnd(int fd, std::string& out) {
  char buf[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

std::string renderHelperPath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return kRenderHelper;  // not found beside us: let the search path decide
  return (self.parent_path() / kRenderHelper).string();
}

namespace {

// Writes all of `bytes` to `fd`; false when the reader went away or the
// write failed. A reader that is gone raises SIGPIPE, which would end the
// tool: it is held back for this thread and taken back if raised.
bool writeAll(int fd, std::span<const uint8_t> bytes) {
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

}  // namespace

namespace {

// One helper over `jobs`: its answers (perhaps fewer than the jobs), and
// why it answered no more.
struct HelperRun {
  std::vector<std::string> answers;
  std::string why;       // when it answered fewer than the jobs
  bool started = false;  // false: it could not be started at all
};

HelperRun runHelperOnce(const std::string& helper, const std::vector<RenderJob>& jobs) {
  HelperRun run;
  std::vector<std::string>& answers = run.answers;
  auto unanswered = [&](const std::string& why) {
    run.why = why;
    return run;
  };

  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return unanswered("cannot start " + helper + ": " + std::strerror(errno));
  if (::pipe2(out, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(in[0]);
    ::close(in[1]);
    return unanswered("cannot start " + helper + ": " + std::strerror(e));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const char* argv[] = {helper.c_str(), nullptr};
  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, helper.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return unanswered("cannot start " + helper + ": " + std::strerror(spawned));
  }
  run.started = true;

  // The helper reads everything before it answers: no deadlock on full pipes.
  writeAll(in[1], encodeRenderJobs(jobs));
  ::close(in[1]);
  std::string text;
  readToEnd(out[0], text);  // a failed read leaves jobs unanswered, told below
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}

  for (size_t at = 0; at < text.size() && answers.size() < jobs.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a last line cut short is no answer
    answers.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (answers.size() < jobs.size()) {
    std::string why = helper + " stopped";
    if (WIFEXITED(status)) why += " with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) why += " on signal " + std::to_string(WTERMSIG(status));
    return unanswered(why);
  }
  return run;
}

}  // namespace

std::vector<std::string> runRenderHelper(const std::string& helper, const std::vector<RenderJob>& jobs) {
  std::vector<std::string> answers;
  bool answeredLastTime = true;
  while (answers.size() < jobs.size()) {
    const std::vector<RenderJob> left(jobs.begin() + static_cast<std::ptrdiff_t>(answers.size()), jobs.end());
    HelperRun run = runHelperOnce(helper, left);
    answers.insert(answers.end(), run.answers.begin(), run.answers.end());
    if (answers.size() == jobs.size()) break;
    if (!run.started || (run.answers.empty() && !answeredLastTime)) {
      answers.resize(jobs.size(), run.why);
      break;
    }
    answeredLastTime = !run.answers.empty();
    answers.push_back(run.why);  // the job it stopped at
  }
  return answers;
}

}  // namespace tonecap::cli
