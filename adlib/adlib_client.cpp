#include "adlib/adlib_client.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <vector>

#include "util/child_process.hpp"

namespace tonecap::adlib {

std::string adplugHelperPath() { return besideProgram(kAdplugHelper); }

namespace {

using Clock = std::chrono::steady_clock;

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

}  // namespace

AdlibResult readAdlibFile(std::string_view path, const AdlibClientOptions& options) {
  const std::string helper = options.helper.empty() ? adplugHelperPath() : options.helper;
  // The request is smaller than the least a pipe holds (one page): it is
  // written before the helper starts. A longer path is sent as the file's
  // name, the helper started in its folder.
  const std::optional<RequestPath> sent = requestPath(path, kAdlibMaxPath);
  if (!sent) return failure("the path is empty or its file name longer than " + std::to_string(kAdlibMaxPath) + " bytes");
  const std::vector<uint8_t> request = encodeAdlibRequest(sent->path);
  ChildProcess running;
  if (std::string why = running.start(helper, request, options.keepStderr, sent->workDir); !why.empty())
    return failure(why);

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
    const size_t old = answer.size();
    const size_t room = std::min<size_t>(size_t{1} << 16, cap + 1 - old);
    answer.resize(old + room);
    bool late = false;
    std::string error;
    const std::optional<size_t> n = running.read(answer.data() + old, room, msLeft(), late, error);
    answer.resize(old + n.value_or(0));
    if (late) return failure(timedOut);
    if (!n) return failure("cannot read " + helper + "'s answer: " + error);
    if (*n == 0) break;
    if (answer.size() > cap)
      return failure(std::string(kAdplugHelper) + " wrote more than any answer holds (" + std::to_string(cap) +
                     " bytes) on this file");
  }

  // The output is closed; the helper itself gets what is left of the time
  // to exit (it does so at once after its answer).
  bool exited = false;
  const int status = running.finish(msLeft(), exited);
  if (!exited) return failure(timedOut);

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
