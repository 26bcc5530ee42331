#pragma once
// Packs of logs (.zip, .7z, .tar, .tar.gz) are read by libarchive in a helper
// program, tonecap-unpack, beside the tool: archive decoders parse whatever
// bytes a pack holds and have crashed on damaged ones, so they never run
// inside the tool, and the statically linked tool does not link libarchive at
// all. The helper reads the pack and streams the members the tool walks, one
// after the other; the tool unpacks gzip data and tells formats by content
// itself, as it does for files.
//
// One helper serves a walking thread: the tool writes a request to the
// helper's standard input and reads the answer on its standard output, which
// the helper writes as it reads the pack; then the next request, until the
// tool closes the helper's input. Numbers are little-endian.
//
// Request:
//
//   offset  size  field
//   0       4     "TcUq"
//   4       1     protocol version (kPackProtocolVersion)
//   5       8     member limit: a member that unpacks to more bytes is refused
//                 (1 to kPackMaxLimit)
//   13      8     pack limit: what the pack's members may unpack to in all
//                 (1 to kPackMaxTotal); once past it, nothing more is read
//   21      2     path length n, 1 to kPackMaxPath
//   23      n     the pack's path, as the file system takes it (no NUL)
//
// Answer: "TcUa", the protocol version, then records, each a type byte and
// its fields:
//
//   type  fields                 meaning
//   'M'   2  name length n       a member begins: its name as the pack stores
//         n  name                it (1 to kPackMaxName bytes, no NUL), and the
//         8  size claimed        unpacked size its header claims (all ones:
//                                none); only members a folder walk would list
//                                (batch/paths.hpp isSupportedFolderEntry: logs,
//                                AdLib music files, packs, and the instrument
//                                files of presets/reader.hpp) are sent
//   'D'   4  length n            n bytes of the member (1 to kPackChunk); a
//         n  bytes               member's chunks never pass the limit
//   'E'   1  status              the member ends (MemberStatus); the message
//         2  message length n    (up to kPackMaxMessage bytes) says what was
//         n  message             damaged
//   'Z'   2  name length n       a member of a plain ZIP (packs/zip_directory.hpp),
//         n  name                left where it lies: the tool reads its
//         8  size                compressed bytes at that offset of the pack
//         1  method              and unpacks them itself (0 stored, 8
//         4  CRC-32              deflated) to exactly `size` bytes with that
//         8  offset              CRC-32; nothing of it follows. Its size
//         8  compressed size     never passes the limit.
//   'P'   (none)                 the helper is at work (skipping or unpacking
//                                a long member): sent at least every second
//                                while it sends nothing else; anywhere after
//                                the answer's head
//   'X'   1  status              the pack ends (PackStatus), with why it could
//         2  message length n    not be read on
//         n  message
//
// 'D' and 'E' come only inside a member, 'M', 'Z' and 'X' only between members;
// 'X' ends the answer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/byte_buffer.hpp"

namespace tonecap::packs {

inline constexpr uint8_t kPackProtocolVersion = 2;
// Every path the system opens (PATH_MAX 4096 with its NUL): the helper
// serves its requests from a pipe it reads, so a request may be of any size.
inline constexpr size_t kPackMaxPath = 4095;
inline constexpr size_t kPackMaxName = 4096;
inline constexpr size_t kPackMaxMessage = 1024;
inline constexpr size_t kPackChunk = size_t{64} << 10;
inline constexpr uint64_t kPackMaxLimit = uint64_t{1} << 32;  // the VGM format's limit
inline constexpr uint64_t kPackMaxTotal = uint64_t{1} << 40;
inline constexpr uint64_t kPackNoClaim = ~uint64_t{0};
inline constexpr size_t kPackRequestHead = 23;  // the request less its path

struct PackRequest {
  std::string path;
  uint64_t limit = 0;
  uint64_t total = 0;
  friend bool operator==(const PackRequest&, const PackRequest&) = default;
};

std::vector<uint8_t> encodePackRequest(const PackRequest& request);
// The request, or nothing when the bytes are not one of this version.
std::optional<PackRequest> decodePackRequest(std::span<const uint8_t> bytes);
// The length of the path that follows a request's head (the first
// kPackRequestHead bytes), or nothing when the head is not one.
std::optional<size_t> packRequestPathLength(std::span<const uint8_t> head);

enum class MemberStatus : uint8_t {
  Whole = 0,
  Damaged = 1,    // the message says how
  TooLarge = 2,   // past the member limit (refused by its claim before any byte, or once its bytes passed it)
  PastTotal = 3,  // the pack limit was reached inside it: the pack ends after it (PackStatus::PastTotal)
  NoMemory = 4,   // the decoder needs more memory than the helper may take
};
enum class PackStatus : uint8_t {
  Read = 0,        // read to its end
  Unreadable = 1,  // it could not be read (further): the message says why
  PastTotal = 2,   // its members unpack to more than the pack limit
  NoMemory = 3,    // the decoder needs more memory than the helper may take
};

// The answer's records, as the helper writes them.
void putAnswerHeader(std::vector<uint8_t>& out);
void putMemberStart(std::vector<uint8_t>& out, std::string_view name, uint64_t claimed);
void putMemberData(std::vector<uint8_t>& out, std::span<const uint8_t> bytes);
void putMemberEnd(std::vector<uint8_t>& out, MemberStatus status, std::string_view message);
void putProgress(std::vector<uint8_t>& out);
struct ZipPlace {
  uint8_t method = 0;  // 0 stored, 8 deflated
  uint32_t crc = 0;
  uint64_t offset = 0, compressed = 0;
  friend bool operator==(const ZipPlace&, const ZipPlace&) = default;
};
void putZipMember(std::vector<uint8_t>& out, std::string_view name, uint64_t size, const ZipPlace& place);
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
  std::optional<ZipPlace> place;  // a ZIP member left in the pack ('Z'): its bytes are not read yet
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
  bool record(uint8_t& type);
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
