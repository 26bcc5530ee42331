#include "packs/pack_client.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>

#include "util/child_process.hpp"

namespace tonecap::packs {

std::string unpackHelperPath() { return besideProgram(kUnpackHelper); }

namespace {

std::string secondsText(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", s);
  return buf;
}

}  // namespace

// The helper's output as the answer's source, each read waiting at most the
// idle time.
class PackReader::Source : public AnswerSource {
public:
  ChildProcess child;
  int idleMs = 0;
  bool timedOut = false;

  std::optional<size_t> read(uint8_t* to, size_t n, std::string& error) override {
    std::optional<size_t> got = child.read(to, n, idleMs, timedOut, error);
    if (timedOut) error = "timed out";
    return got;
  }
};

PackReader::PackReader(std::string_view path, uint64_t limit, const PackClientOptions& options)
    : source_(std::make_unique<Source>()), helper_(options.helper.empty() ? unpackHelperPath() : options.helper) {
  limit = std::clamp<uint64_t>(limit, 1, kPackMaxLimit);
  answer_ = std::make_unique<AnswerReader>(*source_, limit);
  source_->idleMs = static_cast<int>(std::clamp(options.idleSeconds, 0.0, 86400.0) * 1000);
  // A path longer than the request holds is sent as the pack's name, the
  // helper started in its folder.
  const std::optional<RequestPath> sent = requestPath(path, kPackMaxPath);
  if (!sent) {
    problem_ = "the path is empty or its file name longer than " + std::to_string(kPackMaxPath) + " bytes";
    done_ = true;
    return;
  }
  const std::vector<uint8_t> request = encodePackRequest({sent->path, limit});
  problem_ = source_->child.start(helper_, request, options.keepStderr, sent->workDir);
  done_ = !problem_.empty();
}

PackReader::~PackReader() = default;

bool PackReader::next(PackMember& member, ByteBuffer& bytes) {
  if (done_) return false;
  if (answer_->next(member, bytes)) return true;
  done_ = true;
  finish();
  return false;
}

void PackReader::finish() {
  const std::string name = kUnpackHelper;
  if (const auto status = answer_->packStatus()) {
    // The whole answer came: the helper exits at once.
    bool exited = false;
    source_->child.finish(2000, exited);
    if (*status == PackStatus::Unreadable) problem_ = "damaged pack: " + answer_->packMessage();
    return;
  }
  if (source_->timedOut) {
    bool exited = false;
    source_->child.finish(0, exited);
    problem_ = name + " sent nothing for " + secondsText(source_->idleMs / 1000.0) + " s on this pack";
    return;
  }
  bool exited = false;
  if (!answer_->cutShort()) {
    // Garbled: whatever the helper does next does not matter.
    source_->child.finish(0, exited);
    problem_ = name + "'s answer cannot be read: " + answer_->fault();
    return;
  }
  // The answer broke off: the way the helper ended tells why.
  const int status = source_->child.finish(2000, exited);
  if (exited && WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    problem_ = name + (sig == SIGXCPU ? " ran out of CPU time on this pack (" : " crashed on this pack (") +
               signalText(sig) + ")";
  } else if (exited && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    problem_ = name + " stopped with status " + std::to_string(WEXITSTATUS(status)) + " on this pack";
  } else {
    problem_ = name + "'s answer cannot be read: " + answer_->fault();
  }
}

}  // namespace tonecap::packs
