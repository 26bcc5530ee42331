#pragma once
// The tool's side of tonecap-unpack (the protocol is in pack_protocol.hpp):
// one pack read by the helper, member by member, whatever the helper does.
//
// A helper that crashes, hangs, floods or garbles its answer costs the rest
// of that pack a message and nothing else; the members read before stay
// read:
//
//   helper                            the pack's problem
//   cannot be started                 "cannot start <helper>: <reason>"
//   the pack cannot be read (further) "damaged pack: <what libarchive said>"
//   killed by a signal                "tonecap-unpack crashed on this pack (signal 11, SIGSEGV)"
//   ran out of CPU time               "tonecap-unpack ran out of CPU time on this pack (signal 24, SIGXCPU)"
//   sends nothing for the idle time   "tonecap-unpack sent nothing for 30 s on this pack" (killed)
//   exits failing without its end     "tonecap-unpack stopped with status N on this pack"
//   an answer that does not decode    "tonecap-unpack's answer cannot be read: it is cut short", ...
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "packs/pack_protocol.hpp"
#include "util/byte_buffer.hpp"

namespace tonecap::packs {

// The helper's file name; the tool looks for it beside its own executable.
inline constexpr const char* kUnpackHelper = "tonecap-unpack";
std::string unpackHelperPath();

struct PackClientOptions {
  std::string helper;  // empty: unpackHelperPath()
  // Wall-clock time the helper may go without sending a byte. A pack is read
  // as a stream: the longest pause is one member's unpacking up to the limit
  // (a few seconds for 512 MiB); the rest is headroom for a loaded machine.
  double idleSeconds = 30;
  bool keepStderr = false;  // let the helper's standard error through
};

// One pack, read by its own helper process. Thread-compatible: one per thread.
class PackReader {
public:
  // Starts the helper on the pack at `path`; members that unpack to more than
  // `limit` bytes are refused.
  PackReader(std::string_view path, uint64_t limit, const PackClientOptions& options = {});
  ~PackReader();
  PackReader(const PackReader&) = delete;
  PackReader& operator=(const PackReader&) = delete;

  // The next member (see AnswerReader::next): its bytes, when it is whole, in
  // `bytes`; false once the pack ended or could not be read on.
  bool next(PackMember& member, ByteBuffer& bytes);
  // Once `next` returned false: why the pack could not be read to its end;
  // empty when it was.
  const std::string& problem() const { return problem_; }

private:
  class Source;
  void finish();

  std::unique_ptr<Source> source_;
  std::unique_ptr<AnswerReader> answer_;
  std::string helper_;
  std::string problem_;
  bool done_ = false;
};

}  // namespace tonecap::packs
