/*
 * Runs one pack's exchange with a helper process: it sends a request, hands out the members of the
 * answer one at a time, and turns a failed exchange into a single problem text. PackReader stacks
 * an AnswerReader on a Source on the helper's output, so each call to next pulls bytes up that
 * chain; members the helper only points at are read from the pack and inflated in this process.
 * PackHelper holds what outlives a pack: the child, the decompressor and the buffer for compressed
 * data. Its running_ flag is shared by its readers, and each path here that ends the child must
 * clear it, or the next pack would be sent to a dead process.
 */
#include "packs/pack_client.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tonecap::packs {

std::string unpackHelperPath() { return besideProgram(kUnpackHelper); }

namespace {

// %g drops trailing zeros, so 30.0 reads "30" and 1.5 stays "1.5".
std::string secondsText(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", s);
  return buf;
}

}  // namespace

// The path is taken from options_, not from the parameter, which has been moved from by then; this
// relies on options_ being declared before path_.
PackHelper::PackHelper(PackClientOptions options)
    : options_(std::move(options)), path_(options_.helper.empty() ? unpackHelperPath() : options_.helper) {}

PackHelper::~PackHelper() {
  if (inflater_) libdeflate_free_decompressor(inflater_);
}

// The helper's output as the answer's source, each read waiting at most the
// idle time, and asking the caller every tenth of a second whether to stop.
class PackReader::Source : public AnswerSource {
public:
  // The cap of 86400 s gives 86,400,000 ms, which still fits an int. The stop function is held by
  // reference, so the helper's options must outlive the source.
  Source(ChildProcess& child, const PackClientOptions& options)
      : child_(child), stop_(options.stop),
        idleMs(static_cast<int>(std::clamp(options.idleSeconds, 0.0, 86400.0) * 1000)) {}

  ChildProcess& child_;
  const std::function<bool()>& stop_;
  const int idleMs;
  bool timedOut = false;
  bool stopped = false;
  uint64_t got = 0;  // bytes read so far

  std::optional<size_t> read(uint8_t* to, size_t n, std::string& error) override {
    using Clock = std::chrono::steady_clock;
    // The deadline is set anew for each call, so it bounds the silence between bytes and not the
    // time a whole pack takes.
    const auto deadline = Clock::now() + std::chrono::milliseconds(idleMs);
    while (true) {
      if (stop_ && stop_()) {
        stopped = true;
        error = "cancelled";
        return std::nullopt;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // With a stop function the wait is cut into slices of at most 100 ms: an idle time of 250 ms
      // is waited as 100, 100 and 50. Without one, a single wait covers all that is left.
      const int wait = static_cast<int>(std::max<long long>(stop_ ? std::min<long long>(left, 100) : left, 0));
      bool late = false;
      std::optional<size_t> r = child_.read(to, n, wait, late, error);
      if (r) got += *r;
      if (!late) return r;
      // The time left was measured before the wait, so 100 ms or less means that the wait just
      // over used it up.
      if (left <= 100 || !stop_) {
        timedOut = true;
        error = "timed out";
        return std::nullopt;
      }
    }
  }
};

PackReader::PackReader(PackHelper& helper, std::string_view path, uint64_t limit, uint64_t total)
    : helper_(helper) {
  start(path, limit, total);
}

// The reference can bind to *own_ because own_ is declared, and so built, before helper_.
PackReader::PackReader(std::string_view path, uint64_t limit, const PackClientOptions& options, uint64_t total)
    : own_(std::make_unique<PackHelper>(options)), helper_(*own_) {
  start(path, limit, total);
}

void PackReader::start(std::string_view path, uint64_t limit, uint64_t total) {
  // Clamping keeps both numbers in the range decodePackRequest accepts; a limit of 0 becomes 1.
  limit_ = std::clamp<uint64_t>(limit, 1, kPackMaxLimit);
  total = std::clamp<uint64_t>(total, 1, kPackMaxTotal);
  // A refused path never reaches the helper, which stays usable for other packs; answer_ stays
  // null, which status() allows for.
  if (path.empty() || path.size() > kPackMaxPath || path.find('\0') != std::string_view::npos) {
    problem_ = "the path is empty or longer than " + std::to_string(kPackMaxPath) + " bytes";
    done_ = true;
    return;
  }
  path_ = std::string(path);
  // The encoded request is kept, since ask may have to send it a second time.
  request_ = encodePackRequest({path_, limit_, total});
  ask();
}

PackReader::~PackReader() {
  if (fd_ >= 0) ::close(fd_);
  // Stopped in the middle of an answer: the helper is of no use any more.
  if (!done_ && helper_.running_) {
    // The rest of this answer could still arrive and would be taken for the start of the next
    // pack's answer.
    bool exited = false;
    helper_.child_.finish(0, exited);
    helper_.running_ = false;
  }
}

// Sends the request to the running helper, or to one started for it.
bool PackReader::ask() {
  // Noted before anything is sent, so that next can tell a helper left from an earlier pack from
  // one started for this pack.
  reused_ = helper_.running_;
  if (helper_.running_ && !helper_.child_.write(request_)) {
    bool exited = false;
    helper_.child_.finish(0, exited);
    helper_.running_ = reused_ = false;
  }
  if (!helper_.running_) {
    // A new helper is given the request as it starts, so no write follows. An empty result means
    // that it started.
    problem_ = helper_.child_.startServing(helper_.path_, request_, helper_.options_.keepStderr);
    if (!problem_.empty()) {
      done_ = true;
      return false;
    }
    helper_.running_ = true;
    ++helper_.started_;
  }
  // The two are replaced together: the reader refers to its source, and a new answer must begin
  // with no read-ahead bytes, no fault and a byte count of 0.
  source_ = std::make_unique<Source>(helper_.child_, helper_.options_);
  answer_ = std::make_unique<AnswerReader>(*source_, limit_);
  return true;
}

namespace {

// Reads `n` bytes at `offset` of `fd`: false when they are not all there.
bool readAt(int fd, uint8_t* to, uint64_t n, uint64_t offset) {
  while (n > 0) {
    // One call asks for at most 1 GiB, so 2.5 GiB takes at least three. Short reads advance all
    // three values and go on; the end of the file and errors other than EINTR give false.
    const ssize_t got = ::pread(fd, to, static_cast<size_t>(std::min<uint64_t>(n, size_t{1} << 30)),
                                static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    to += got, n -= static_cast<uint64_t>(got), offset += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace

// Fetches the bytes of a member the answer only located. A failure is the member's alone: it is
// marked Damaged with its bytes cleared, next still returns true, and the pack goes on.
void PackReader::unpackZipMember(PackMember& member, ByteBuffer& bytes) {
  const ZipPlace& z = *member.place;
  auto damaged = [&](std::string why) {
    member.status = MemberStatus::Damaged;
    member.message = std::move(why);
    bytes.clear();
  };
  // Opened for the first such member and kept until the reader is destroyed. O_CLOEXEC keeps the
  // descriptor out of programs executed later.
  if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return damaged(std::strerror(errno));
  // AnswerReader has already refused sizes past the limit, so this bounds the buffer.
  const uint64_t size = member.claimed;
  bytes.resize(static_cast<size_t>(size));
  if (z.method == 0) {
    if (!readAt(fd_, bytes.data(), size, z.offset)) return damaged("the member is cut short");
  } else {
    ByteBuffer& packed = helper_.packed_;
    packed.clear();  // nothing of the last member is kept when it grows
    packed.resize(static_cast<size_t>(z.compressed));
    if (!readAt(fd_, packed.data(), z.compressed, z.offset)) return damaged("the member is cut short");
    // Made for the first deflated member and then reused, across packs too.
    if (!helper_.inflater_) helper_.inflater_ = libdeflate_alloc_decompressor();
    if (!helper_.inflater_) return damaged("no memory to inflate it");
    // Passing &got lets libdeflate succeed with less output than the buffer holds. A header that
    // says 100 bytes over data that gives 80 is therefore caught by comparing got with size below.
    size_t got = 0;
    const libdeflate_result r = libdeflate_deflate_decompress(helper_.inflater_, packed.data(), packed.size(),
                                                              bytes.data(), bytes.size(), &got);
    // A buffer grown past 16 MiB is given back, so that one large member does not hold memory for
    // the helper's life. It must stay until the data is inflated.
    if (packed.capacity() > (size_t{16} << 20)) ByteBuffer().swap(packed);
    if (r == LIBDEFLATE_INSUFFICIENT_SPACE) return damaged("it unpacks to more than its header says");
    if (r != LIBDEFLATE_SUCCESS) return damaged("invalid deflate data");
    if (got != size) return damaged("it unpacks to less than its header says");
  }
  if (static_cast<uint32_t>(libdeflate_crc32(0, bytes.data(), bytes.size())) != z.crc) return damaged("ZIP bad CRC");
}

bool PackReader::next(PackMember& member, ByteBuffer& bytes) {
  if (done_) return false;
  if (answer_->next(member, bytes)) {
    if (member.place) unpackZipMember(member, bytes);
    return true;
  }
  // Asking again needs all three: an older helper, not one byte received, and an end of its
  // output. With no bytes received, no member was handed out, so none can come twice.
  if (reused_ && source_->got == 0 && answer_->cutShort()) {
    // The helper had ended since its last pack: this one goes to a new one.
    bool exited = false;
    helper_.child_.finish(0, exited);
    helper_.running_ = false;
    if (!ask()) return false;
    // This recurs once at most, because ask has just cleared reused_ for the new helper.
    return next(member, bytes);
  }
  // Set before finish so that the destructor does not end the child a second time.
  done_ = true;
  finish();
  return false;
}

void PackReader::finish() {
  const std::string name = kUnpackHelper;
  ChildProcess& child = helper_.child_;
  bool exited = false;
  // A pack status means the answer was read to its end record, so running_ stays true even when
  // the pack itself was bad. PackStatus::Read leaves the problem empty.
  if (const auto status = answer_->packStatus()) {
    // The whole answer came: the helper waits for the next pack.
    if (*status == PackStatus::Unreadable) problem_ = "damaged pack: " + answer_->packMessage();
    if (*status == PackStatus::PastTotal) problem_ = "past the pack limit";
    if (*status == PackStatus::NoMemory) problem_ = answer_->packMessage();
    return;
  }
  helper_.running_ = false;
  // Being stopped or timing out also reaches the AnswerReader as a source error without cutShort,
  // so both must be tested before the garbled case.
  if (source_->stopped) {
    child.finish(0, exited);
    problem_ = "cancelled";
    return;
  }
  if (source_->timedOut) {
    child.finish(0, exited);
    problem_ = name + " sent nothing for " + secondsText(source_->idleMs / 1000.0) + " s on this pack";
    return;
  }
  if (!answer_->cutShort()) {
    // Garbled: whatever the helper does next does not matter.
    child.finish(0, exited);
    problem_ = name + "'s answer cannot be read: " + answer_->fault();
    return;
  }
  // The answer broke off: the way the helper ended tells why.
  const int status = child.finish(2000, exited);
  // The status is used only when the child is known to have exited. An exit with status 0 but no
  // end record falls through to the last branch, which reports the reader's fault.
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
