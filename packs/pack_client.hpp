#pragma once
// The tool's side of tonecap-unpack (the protocol is in pack_protocol.hpp):
// packs read by a helper, member by member, whatever the helper does.
//
// A helper that crashes, hangs, floods or garbles its answer costs the rest
// of that pack a message and nothing else; the members read before stay
// read, and the next pack gets a helper started afresh:
//
//   helper                            the pack's problem
//   cannot be started                 "cannot start <helper>: <reason>"
//   the pack cannot be read (further) "damaged pack: <what libarchive said>"
//   killed by a signal                "tonecap-unpack crashed on this pack (signal 11, SIGSEGV)"
//   ran out of CPU time               "tonecap-unpack ran out of CPU time on this pack (signal 24, SIGXCPU)"
//   sends nothing for the idle time   "tonecap-unpack sent nothing for 30 s on this pack" (killed)
//   exits failing without its end     "tonecap-unpack stopped with status N on this pack"
//   an answer that does not decode    "tonecap-unpack's answer cannot be read: it is cut short", ...
//   the caller stops it               "cancelled" (killed)
//
// The members of a plain ZIP the helper leaves where they lie ('Z'): they are
// read from the pack and inflated here, with libdeflate, and checked against
// their size and CRC-32 ("damaged in the pack: ZIP bad CRC", ...).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "packs/pack_protocol.hpp"
#include "util/byte_buffer.hpp"
#include "util/child_process.hpp"

struct libdeflate_decompressor;

namespace tonecap::packs {

// The helper's file name; the tool looks for it beside its own executable.
inline constexpr const char* kUnpackHelper = "tonecap-unpack";
std::string unpackHelperPath();

struct PackClientOptions {
  std::string helper;  // empty: unpackHelperPath()
  // Wall-clock time the helper may go without sending a byte. The helper
  // tells every second that it is at work, passing over a long member
  // included; the rest is headroom for a loaded machine.
  double idleSeconds = 30;
  bool keepStderr = false;  // let the helper's standard error through
  // Asked every tenth of a second while the helper is waited for: true ends
  // the pack there ("cancelled"), the helper killed. Empty: never.
  std::function<bool()> stop = {};
};

// One helper process that reads pack after pack for one thread: started with
// the first pack, kept while it answers well, started afresh after one it
// failed on. Thread-compatible: one per thread.
class PackHelper {
public:
  explicit PackHelper(PackClientOptions options = {});
  ~PackHelper();
  PackHelper(const PackHelper&) = delete;
  PackHelper& operator=(const PackHelper&) = delete;
  const PackClientOptions& options() const { return options_; }
  // How many helper processes were started so far.
  unsigned started() const { return started_; }

private:
  friend class PackReader;
  PackClientOptions options_;
  std::string path_;
  ChildProcess child_;
  bool running_ = false;
  unsigned started_ = 0;
  // ZIP members left in the pack are read and inflated here.
  libdeflate_decompressor* inflater_ = nullptr;
  ByteBuffer packed_;
};

// One pack, read by a helper.
class PackReader {
public:
  // Asks `helper` for the pack at `path`: members that unpack to more than
  // `limit` bytes are refused, and the pack is read no further once its
  // members unpacked to more than `total` bytes in all.
  PackReader(PackHelper& helper, std::string_view path, uint64_t limit, uint64_t total);
  // The same with a helper of its own.
  PackReader(std::string_view path, uint64_t limit, const PackClientOptions& options = {},
             uint64_t total = kPackMaxTotal);
  ~PackReader();
  PackReader(const PackReader&) = delete;
  PackReader& operator=(const PackReader&) = delete;

  // The next member (see AnswerReader::next): its bytes, when it is whole, in
  // `bytes`; false once the pack ended or could not be read on.
  bool next(PackMember& member, ByteBuffer& bytes);
  // Once `next` returned false: why the pack could not be read to its end;
  // empty when it was.
  const std::string& problem() const { return problem_; }
  // Once `next` returned false: how the helper said the pack ended, when it
  // did (PastTotal, NoMemory, ...).
  std::optional<PackStatus> status() const { return answer_ ? answer_->packStatus() : std::nullopt; }

private:
  class Source;
  void start(std::string_view path, uint64_t limit, uint64_t total);
  bool ask();
  void unpackZipMember(PackMember& member, ByteBuffer& bytes);
  void finish();

  std::unique_ptr<PackHelper> own_;
  PackHelper& helper_;
  std::string path_;
  int fd_ = -1;  // the pack, once a ZIP member is read from it
  std::vector<uint8_t> request_;
  uint64_t limit_ = 0;
  std::unique_ptr<Source> source_;
  std::unique_ptr<AnswerReader> answer_;
  std::string problem_;
  bool done_ = false;
  bool reused_ = false;  // asked a helper that served a pack before
};

}  // namespace tonecap::packs
