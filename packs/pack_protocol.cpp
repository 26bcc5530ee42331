/*
 * Turns requests and answers into bytes and back. The put functions append records to the caller's
 * vector and leave ranges to the caller, except that messages are cut to length; the decoding side
 * checks what it reads. AnswerReader pulls bytes from its source through fill, on which its field
 * readers are built, and next assembles them into one member per call. A failure goes through
 * fail, which ends the answer for good, so a false from next is told apart afterwards by
 * packStatus, fault and cutShort.
 */
#include "packs/pack_protocol.hpp"

#include <algorithm>
#include <cstring>

namespace tonecap::packs {
namespace {

constexpr char kRequestMagic[4] = {'T', 'c', 'U', 'q'};
constexpr char kAnswerMagic[4] = {'T', 'c', 'U', 'a'};

// Lowest byte first: 0x1234 in two bytes is written as 34 12. Higher bytes that do not fit are
// dropped, so the value must fit the width.
void putLe(std::vector<uint8_t>& out, uint64_t v, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t getLe(const uint8_t* p, unsigned bytes) {
  uint64_t v = 0;
  // Each byte is widened before the shift; as a plain int it could not be shifted by up to 56
  // bits.
  for (unsigned i = 0; i < bytes; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

// Byte by byte: GCC 12 warns -Wstringop-overflow on a range insert into a
// vector that has just grown.
void putBytes(std::vector<uint8_t>& out, std::string_view bytes) {
  for (char c : bytes) out.push_back(static_cast<uint8_t>(c));
}

void putMessage(std::vector<uint8_t>& out, std::string_view message) {
  // Cut rather than refused, because a reader that meets a longer message gives up the whole
  // answer.
  message = message.substr(0, kPackMaxMessage);
  putLe(out, message.size(), 2);
  putBytes(out, message);
}

}  // namespace

// The fields before the path take 4 + 1 + 8 + 8 + 2 = 23 bytes, which is kPackRequestHead. The
// decoder reads at fixed offsets, so order and widths must change on both sides together.
std::vector<uint8_t> encodePackRequest(const PackRequest& request) {
  std::vector<uint8_t> out;
  putBytes(out, std::string_view(kRequestMagic, 4));
  out.push_back(kPackProtocolVersion);
  putLe(out, request.limit, 8);
  putLe(out, request.total, 8);
  putLe(out, request.path.size(), 2);
  putBytes(out, request.path);
  return out;
}

std::optional<size_t> packRequestPathLength(std::span<const uint8_t> head) {
  // The size test comes first, as it makes the reads up to byte 22 valid. More bytes than the head
  // are allowed, which lets decodePackRequest pass a whole request.
  if (head.size() < kPackRequestHead || std::memcmp(head.data(), kRequestMagic, 4) != 0 ||
      head[4] != kPackProtocolVersion)
    return std::nullopt;
  const size_t n = getLe(&head[21], 2);
  if (n == 0 || n > kPackMaxPath) return std::nullopt;
  return n;
}

std::optional<PackRequest> decodePackRequest(std::span<const uint8_t> bytes) {
  const std::optional<size_t> n = packRequestPathLength(bytes);
  // The size must match exactly: with the path "a.zip" a request is 28 bytes, and 27 or 29 are
  // refused.
  if (!n || bytes.size() != kPackRequestHead + *n) return std::nullopt;
  PackRequest r;
  r.limit = getLe(&bytes[5], 8);
  r.total = getLe(&bytes[13], 8);
  if (r.limit == 0 || r.limit > kPackMaxLimit || r.total == 0 || r.total > kPackMaxTotal) return std::nullopt;
  r.path.assign(reinterpret_cast<const char*>(&bytes[kPackRequestHead]), *n);
  if (r.path.find('\0') != std::string::npos) return std::nullopt;
  return r;
}

// Starts each answer, not each process: PackReader makes a new AnswerReader for every request, and
// that one expects this head first.
void putAnswerHeader(std::vector<uint8_t>& out) {
  putBytes(out, std::string_view(kAnswerMagic, 4));
  out.push_back(kPackProtocolVersion);
}

// Opens a member that must be closed by putMemberEnd before another member or the pack's end. A
// size of kPackNoClaim says that none is known.
void putMemberStart(std::vector<uint8_t>& out, std::string_view name, uint64_t claimed) {
  out.push_back('M');
  putLe(out, name.size(), 2);
  putBytes(out, name);
  putLe(out, claimed, 8);
}

// The reader refuses chunks of 0 or of more than 65536 bytes, so larger data must be split by the
// caller and an empty member gets no chunk.
void putMemberData(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
  out.push_back('D');
  putLe(out, bytes.size(), 4);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void putMemberEnd(std::vector<uint8_t>& out, MemberStatus status, std::string_view message) {
  out.push_back('E');
  out.push_back(static_cast<uint8_t>(status));
  putMessage(out, message);
}

// Carries nothing, but its one byte ends the client's current wait, and the next read starts a new
// idle time.
void putProgress(std::vector<uint8_t>& out) { out.push_back('P'); }

// Stands for a complete member, with no data or end record after it. It takes 32 bytes plus the
// name, so 37 for a name of 5, in the order AnswerReader::next reads the fields.
void putZipMember(std::vector<uint8_t>& out, std::string_view name, uint64_t size, const ZipPlace& place) {
  out.push_back('Z');
  putLe(out, name.size(), 2);
  putBytes(out, name);
  putLe(out, size, 8);
  out.push_back(place.method);
  putLe(out, place.crc, 4);
  putLe(out, place.offset, 8);
  putLe(out, place.compressed, 8);
}

void putPackEnd(std::vector<uint8_t>& out, PackStatus status, std::string_view message) {
  out.push_back('X');
  out.push_back(static_cast<uint8_t>(status));
  putMessage(out, message);
}

// Keeps the first reason, and returns false so that callers can fail and return in one statement.
bool AnswerReader::fail(std::string why) {
  if (fault_.empty()) fault_ = std::move(why);
  done_ = true;
  return false;
}

// Delivers all n bytes or fails; 0 bytes succeed without a read. If 8 are wanted and 3 are
// buffered, it copies the 3, refills, and copies the other 5.
bool AnswerReader::fill(uint8_t* to, size_t n) {
  while (n > 0) {
    if (at_ < end_) {
      const size_t k = std::min(n, end_ - at_);
      std::memcpy(to, buf_.data() + at_, k);
      at_ += k, to += k, n -= k;
      continue;
    }
    // Large reads go straight to their destination.
    const bool direct = n >= buf_.size();
    std::string error;
    const std::optional<size_t> got = direct ? source_.read(to, n, error) : source_.read(buf_.data(), buf_.size(), error);
    // A source error ends the answer without setting cutShort_; only a clean end of the bytes sets
    // it, and PackReader asks a new helper only in that case.
    if (!got) return fail(error);
    if (*got == 0) {
      cutShort_ = true;
      return fail("it is cut short");
    }
    if (direct) {
      to += *got, n -= *got;
    } else {
      at_ = 0, end_ = *got;
    }
  }
  return true;
}

bool AnswerReader::byte(uint8_t& b) { return fill(&b, 1); }

bool AnswerReader::u16(uint16_t& v) {
  uint8_t b[2];
  if (!fill(b, 2)) return false;
  v = static_cast<uint16_t>(getLe(b, 2));
  return true;
}

bool AnswerReader::u32(uint32_t& v) {
  uint8_t b[4];
  if (!fill(b, 4)) return false;
  v = static_cast<uint32_t>(getLe(b, 4));
  return true;
}

bool AnswerReader::u64(uint64_t& v) {
  uint8_t b[8];
  if (!fill(b, 8)) return false;
  v = getLe(b, 8);
  return true;
}

bool AnswerReader::text(std::string& s, size_t max, const char* what) {
  uint16_t n = 0;
  if (!u16(n)) return false;
  // Checked before the string is resized or filled, so an excessive length costs no further
  // reading.
  if (n > max) return fail(what);
  s.resize(n);
  return fill(reinterpret_cast<uint8_t*>(s.data()), n);
}

bool AnswerReader::header() {
  uint8_t h[5];
  if (!fill(h, 5)) return false;
  if (std::memcmp(h, kAnswerMagic, 4) != 0) return fail("it does not start as one");
  if (h[4] != kPackProtocolVersion) return fail("it is of another protocol version");
  return true;
}

bool AnswerReader::record(uint8_t& type) {
  do {
    // Progress records are skipped wherever a record may begin, inside a member too, so the
    // callers never see them.
    if (!byte(type)) return false;
  } while (type == 'P');  // the helper at work: only the time it took counts
  return true;
}

// Reads one whole member, or the pack's end. It returns true for a damaged or refused member as
// well, so the caller must look at the member's status.
bool AnswerReader::next(PackMember& member, ByteBuffer& bytes) {
  if (done_) return false;
  if (!started_ && !header()) return false;
  started_ = true;
  uint8_t type = 0;
  if (!record(type)) return false;
  if (type == 'X') {
    uint8_t status = 0;
    std::string message;
    if (!byte(status) || !text(message, kPackMaxMessage, "a message is too long")) return false;
    if (status > static_cast<uint8_t>(PackStatus::NoMemory)) return fail("a pack status is unknown");
    // The helper writes nothing more until it is asked again.
    if (at_ < end_) return fail("bytes follow its end");
    // Set only once the end record has passed its checks: PackReader keeps the helper for another
    // pack when a status is present.
    packStatus_ = static_cast<PackStatus>(status);
    packMessage_ = std::move(message);
    done_ = true;
    return false;
  }
  if (type == 'D' || type == 'E') return fail("a member's data or end comes before its start");
  if (type != 'M' && type != 'Z') return fail("a record is of an unknown type");

  // The caller reuses both objects, so a status, message or place of the previous member must not
  // carry over.
  member = PackMember{};
  bytes.clear();
  if (type == 'Z') {
    ZipPlace place;
    uint32_t crc = 0;
    if (!text(member.name, kPackMaxName, "a member's name is too long") || !u64(member.claimed) ||
        !byte(place.method) || !u32(crc) || !u64(place.offset) || !u64(place.compressed))
      return false;
    place.crc = crc;
    if (member.name.empty() || member.name.find('\0') != std::string::npos)
      return fail("a member's name is empty or holds a NUL");
    // The size is checked here because PackReader resizes its buffer to it before reading any
    // data.
    if ((place.method != 0 && place.method != 8) || member.claimed > limit_)
      return fail("a ZIP member's method or size is out of range");
    // The status is still Whole and the bytes are empty at this point; whoever fetches the data
    // has to judge it.
    member.place = place;
    return true;
  }
  if (!text(member.name, kPackMaxName, "a member's name is too long") || !u64(member.claimed)) return false;
  if (member.name.empty() || member.name.find('\0') != std::string::npos)
    return fail("a member's name is empty or holds a NUL");
  bytes.clear();
  // Room for what the header claims, but never past the limit.
  if (member.claimed != kPackNoClaim) bytes.reserve(static_cast<size_t>(std::min(member.claimed, limit_)));
  while (true) {
    if (!record(type)) return false;
    if (type == 'D') {
      uint32_t n = 0;
      if (!u32(n)) return false;
      if (n == 0 || n > kPackChunk) return fail("a chunk's length is out of range");
      // The sum cannot overflow, as the bytes so far are within the limit and n is at most 65536.
      // With a limit of 100000, a second chunk of 34464 after a full one just fits, and 34465
      // fails.
      if (bytes.size() + n > limit_) return fail("a member passes the limit");
      const size_t at = bytes.size();
      bytes.resize(at + n);
      if (!fill(bytes.data() + at, n)) return false;
      continue;
    }
    // A start, ZIP or end-of-pack record here is a fault, so a member without its own end is never
    // handed out.
    if (type != 'E') return fail("a member does not end before the next record");
    uint8_t status = 0;
    if (!byte(status) || !text(member.message, kPackMaxMessage, "a message is too long")) return false;
    if (status > static_cast<uint8_t>(MemberStatus::NoMemory)) return fail("a member status is unknown");
    member.status = static_cast<MemberStatus>(status);
    // Chunks may have come before the helper found the damage; they are dropped so that partial
    // data is not taken for the member.
    if (member.status != MemberStatus::Whole) bytes.clear();
    return true;
  }
}

}  // namespace tonecap::packs
