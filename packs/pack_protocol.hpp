#pragma once
// Packs of logs (.zip, .7z, .tar, .tar.gz) are read by libarchive in a helper
// program, tonecap-unpack, beside the tool: archive decoders parse whatever
// bytes a pack holds and have crashed on damaged ones, so they never run
// inside the tool, and the statically linked tool does not link libarchive at
// all. The helper reads the pack and streams the members the tool walks, one
// after the other; the tool unpacks gzip data and tells formats by content
// itself, as it does for files.
//
// One pack per helper process: the tool writes one request to the helper's
// standard input and closes it; the helper answers on its standard output
// as it reads, and exits. Numbers are little-endian.
//
// Request:
//
//   offset  size  field
//   0       4     "TcUq"
//   4       1     protocol version (kPackProtocolVersion)
//   5       8     member limit: a member that unpacks to more bytes is refused
//                 (1 to kPackMaxLimit)
//   13      2     path length n, 1 to kPackMaxPath
//   15      n     the pack's path, as the file system takes it (no NUL)
//
// Answer: "TcUa", the protocol version, then records, each a type byte and
// its fields:
//
//   type  fields                 meaning
//   'M'   2  name length n       a member begins: its name as the pack stores
//         n  name                it (1 to kPackMaxName bytes, no NUL), and the
//         8  size claimed        unpacked size its header claims (all ones:
//                                none); only members a folder walk would list
//                                (logs/log_names.hpp isLogFolderEntry, and the
//                                instrument files of presets/reader.hpp) are sent
//   'D'   4  length n            n bytes of the member (1 to kPackChunk); a
//         n  bytes               member's chunks never pass the limit
//   'E'   1  status              the member ends: 0 whole, 1 damaged, 2 past
//         2  message length n    the limit (refused by its claim before any
//         n  message             byte, or once its bytes passed the limit);
//                                the message (up to kPackMaxMessage bytes) says
//                                what was damaged
//   'X'   1  status              the pack ends: 0 read to its end, 1 it could
//         2  message length n    not be read (further), with why
//         n  message
//
// 'D' and 'E' come only inside a member, 'M' and 'X' only between members;
// nothing follows 'X'.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/byte_buffer.hpp"

namespace tonecap::packs {

inline constexpr uint8_t kPackProtocolVersion = 1;
inline constexpr size_t kPackMaxPath = 4000;
inline constexpr size_t kPackMaxName = 4096;
inline constexpr size_t kPackMaxMessage = 1024;
inline constexpr size_t kPackChunk = size_t{64} << 10;
inline constexpr uint64_t kPackMaxLimit = uint64_t{1} << 32;  // the VGM format's limit
inline constexpr uint64_t kPackNoClaim = ~uint64_t{0};

struct PackRequest {
  std::string path;
  uint64_t limit = 0;
  friend bool operator==(const PackRequest&, const PackRequest&) = default;
};

std::vector<uint8_t> encodePackRequest(const PackRequest& request);
// The request, or nothing when the bytes are not one of this version.
std::optional<PackRequest> decodePackRequest(std::span<const uint8_t> bytes);

enum class MemberStatus : uint8_t { Whole = 0, Damaged = 1, TooLarge = 2 };
enum class PackStatus : uint8_t { Read = 0, Unreadable = 1 };

// The answer's records, as the helper writes them.
void putAnswerHeader(std::vector<uint8_t>& out);
void putMemberStart(std::vector<uint8_t>& out, std::string_view name, uint64_t claimed);
void putMemberData(std::vector<uint8_t>& out, std::span<const uint8_t> bytes);
void putMemberEnd(std::vector<uint8_t>& out, MemberStatus status, std::string_view message);
void putPackEnd(std::vector<uint8_t>& out, PackStatus status, std::string_view message);

// Where an answer's bytes come from: a pipe, or memory in tests.
class AnswerSource {
public:
  virtual ~AnswerSource() = default;
  // Reads up to `n` bytes into `to`: how many (0 at the end), or nothing
  // when the source failed (why is in `error`).
  virtual std::optional<size_t> read(uint8_t* to, size_t n, std::string& error) = 0;
};

// One member as the answer gave it.
struct PackMember {
  std::string name;
  uint64_t claimed = kPackNoClaim;
  MemberStatus status = MemberStatus::Whole;
  std::string message;
};

// Reads an answer member by member. A member's bytes go into a buffer the
// caller keeps from member to member; room is taken as the bytes come, never
// more than the limit, whatever the member's header claims.
class AnswerReader {
public:
  AnswerReader(AnswerSource& source, uint64_t limit) : source_(source), limit_(limit) {}

  // The next member, its bytes (whole members only) in `bytes`; false at the
  // pack's end or when the answer cannot be read on (see `packStatus`,
  // `packMessage` and `fault`).
  bool next(PackMember& member, ByteBuffer& bytes);

  // Once `next` returned false: how the helper said the pack ended, when it
  // did; empty when the answer broke off first.
  std::optional<PackStatus> packStatus() const { return packStatus_; }
  const std::string& packMessage() const { return packMessage_; }
  // What is wrong with the answer itself ("it is cut short", a source
  // error, ...); empty when it was well formed so far.
  const std::string& fault() const { return fault_; }
  // Whether the source came to its end before the answer did.
  bool cutShort() const { return cutShort_; }

private:
  bool fill(uint8_t* to, size_t n);
  bool fail(std::string why);
  bool byte(uint8_t& b);
  bool u16(uint16_t& v);
  bool u32(uint32_t& v);
  bool u64(uint64_t& v);
  bool text(std::string& s, size_t max, const char* what);
  bool header();

  AnswerSource& source_;
  const uint64_t limit_;
  bool started_ = false;
  bool done_ = false;
  bool cutShort_ = false;
  std::optional<PackStatus> packStatus_;
  std::string packMessage_;
  std::string fault_;
  // Bytes read ahead from the source.
  std::vector<uint8_t> buf_ = std::vector<uint8_t>(size_t{64} << 10);
  size_t at_ = 0, end_ = 0;
};

}  // namespace tonecap::packs
