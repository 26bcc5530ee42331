#include "cli/render_jobs.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <filesystem>

#include "logs/log_walk.hpp"
#include "util/child_process.hpp"

extern char** environ;

namespace tonecap::cli {

std::vector<uint8_t> encodeRenderJobs(const std::vector<RenderJob>& jobs) {
  std::vector<uint8_t> out;
  for (const RenderJob& job : jobs) {
    out.insert(out.end(), job.wavPath.begin(), job.wavPath.end());
    out.push_back(0);
    out.push_back(job.normalise ? 1 : 0);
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
    if (stream.size() - at < 5) return std::nullopt;
    if (stream[at] > 1) return std::nullopt;
    job.normalise = stream[at++] == 1;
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

bool parseRenderAnswer(std::string_view line, size_t& index, std::string& message) {
  const size_t space = line.find(' ');
  if (space == 0 || space == std::string_view::npos || space > 19) return false;
  size_t n = 0;
  for (char c : line.substr(0, space)) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  index = n;
  message.assign(line.substr(space + 1));
  return true;
}

namespace {

// One helper over `jobs`: the answers it gave (perhaps not all), and why it
// gave no more.
struct HelperRun {
  std::vector<std::optional<std::string>> got;
  size_t answered = 0;
  std::string why;       // when it answered fewer than the jobs
  bool started = false;  // false: it could not be started at all
};

HelperRun runHelperOnce(const std::string& helper, const std::vector<RenderJob>& jobs, unsigned threads,
                        const std::function<void(size_t index)>& finished) {
  HelperRun run;
  run.got.resize(jobs.size());
  auto unanswered = [&](const std::string& why) {
    run.why = why;
    return std::move(run);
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
  const std::string threadCount = std::to_string(std::max(1u, threads));
  const char* argv[] = {helper.c_str(), "--threads", threadCount.c_str(), nullptr};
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
  writeToPipe(in[1], encodeRenderJobs(jobs));
  ::close(in[1]);
  // Answers come in the order the jobs finish; each is taken as its line
  // is whole. A line that is not an answer, or answers a job twice or one
  // that does not exist, leaves the rest unanswered.
  bool broken = false;
  std::string pending;
  char buf[4096];
  while (!broken) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t at = 0;
    for (size_t end; !broken && (end = pending.find('\n', at)) != std::string::npos; at = end + 1) {
      size_t index = 0;
      std::string message;
      if (!parseRenderAnswer(std::string_view(pending).substr(at, end - at), index, message) ||
          index >= jobs.size() || run.got[index]) {
        broken = true;
        break;
      }
      run.got[index] = std::move(message);
      ++run.answered;
      if (finished) finished(index);
    }
    pending.erase(0, at);
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}

  if (run.answered < jobs.size()) {
    std::string why = helper + " stopped";
    if (WIFEXITED(status)) why += " with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) why += " on signal " + std::to_string(WTERMSIG(status));
    return unanswered(why);
  }
  return run;
}

}  // namespace

std::vector<std::string> runRenderHelper(const std::string& helper, const std::vector<RenderJob>& jobs,
                                         unsigned threads,
                                         const std::function<void(size_t done, size_t index)>& finished) {
  std::vector<std::optional<std::string>> answers(jobs.size());
  size_t done = 0;
  unsigned useThreads = std::max(1u, threads);
  bool emptyBefore = false;  // a one-thread helper stopped before answering, and none answered since
  for (;;) {
    std::vector<size_t> left;  // the jobs not answered yet, in order
    for (size_t i = 0; i < jobs.size(); ++i)
      if (!answers[i]) left.push_back(i);
    if (left.empty()) break;
    std::vector<RenderJob> batch;
    batch.reserve(left.size());
    for (size_t i : left) batch.push_back(jobs[i]);
    HelperRun run = runHelperOnce(helper, batch, useThreads, [&](size_t index) {
      if (finished) finished(++done, left[index]);
    });
    for (size_t k = 0; k < left.size(); ++k)
      if (run.got[k]) answers[left[k]] = std::move(*run.got[k]);
    if (run.answered == left.size()) break;
    if (run.answered > 0) emptyBefore = false;
    auto giveUp = [&] {
      for (auto& answer : answers)
        if (!answer) answer = run.why;
    };
    if (!run.started) {
      giveUp();
      break;
    }
    // A helper on several threads that stopped early leaves several jobs
    // in flight: the next one takes them one at a time, so the job it stops
    // on is the first it did not answer, which gets why; the jobs after it
    // go back to every thread.
    if (useThreads > 1) {
      useThreads = 1;
      continue;
    }
    if (run.answered == 0 && emptyBefore) {
      giveUp();
      break;
    }
    emptyBefore = run.answered == 0;
    for (size_t k = 0; k < left.size(); ++k)
      if (!answers[left[k]]) {
        answers[left[k]] = run.why;
        break;
      }
    useThreads = std::max(1u, threads);
  }
  std::vector<std::string> out;
  out.reserve(jobs.size());
  for (auto& answer : answers) out.push_back(std::move(*answer));
  return out;
}

}  // namespace tonecap::cli
