// tonecap-unpack: reads one pack of logs with libarchive and streams the
// members the tool walks (packs/pack_protocol.hpp). Run by the tool, not by
// hand: the request comes on standard input, the answer goes to standard
// output as the pack is read.
//
// It reads ZIP, 7z and tar, the tar also gzip-compressed, told by content;
// no other archive format or compression filter is enabled. Only regular
// files named as a folder walk lists logs are sent; a member's bytes are
// counted as they are unpacked and refused past the limit, whatever its
// header claims, and no buffer is sized from a header.
//
// Its own limits, so that a damaged pack cannot take the machine with it:
//
//   address space  1 GiB (not under AddressSanitizer, which reserves far
//                  more): a decoder that asks for a larger dictionary or
//                  table fails its allocation and the pack is refused
//   CPU time       10 minutes, then SIGXCPU; a few seconds unpack the largest
//                  member the limit allows, and a pack is read once
//   core files     none; files written: none (size limit 0)
//   open files     16 (the pack)
//
// Exit status: 0 once the answer's end was written, 2 for a request it cannot
// read, 3 when the answer could not be written.
#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "logs/log_names.hpp"
#include "packs/pack_protocol.hpp"
#include "presets/reader.hpp"
#include "util/helper_side.hpp"

namespace {

using namespace tonecap;
using namespace tonecap::packs;

// The answer, written in large pieces.
class Answer {
public:
  std::vector<uint8_t> out;
  bool failed = false;

  void flushIfFull() {
    if (out.size() >= (size_t{256} << 10)) flush();
  }
  void flush() {
    if (!failed) failed = !helper::writeAll(STDOUT_FILENO, out);
    out.clear();
  }
};

std::string archiveError(archive* a, const char* fallback) {
  const char* e = archive_error_string(a);
  return e && *e ? e : fallback;
}

enum class Sent { Member, Damaged, PackBroken };

// Streams one member's bytes: Damaged when the decoder gave up on the pack's
// stream in it (the pack must be opened again to go on past it), PackBroken
// when the answer cannot be written.
Sent sendMember(archive* a, archive_entry* e, const std::string& name, uint64_t limit, Answer& answer) {
  const uint64_t claimed = archive_entry_size_is_set(e) ? static_cast<uint64_t>(archive_entry_size(e)) : kPackNoClaim;
  putMemberStart(answer.out, name, claimed);
  if (claimed != kPackNoClaim && claimed > limit) {
    // Refused by its header: nothing of it is unpacked.
    putMemberEnd(answer.out, MemberStatus::TooLarge, {});
    return Sent::Member;
  }
  if (archive_entry_is_data_encrypted(e)) {
    putMemberEnd(answer.out, MemberStatus::Damaged, "the member is encrypted");
    return Sent::Member;
  }
  static uint8_t chunk[kPackChunk];
  uint64_t total = 0;
  while (true) {
    const la_ssize_t n = archive_read_data(a, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      putMemberEnd(answer.out, MemberStatus::Damaged, archiveError(a, "its data cannot be unpacked"));
      return n == ARCHIVE_FATAL ? Sent::Damaged : Sent::Member;
    }
    if (total + static_cast<uint64_t>(n) > limit) {
      // Past the limit: no more of it is unpacked (the next header skips it).
      putMemberEnd(answer.out, MemberStatus::TooLarge, {});
      return Sent::Member;
    }
    total += static_cast<uint64_t>(n);
    putMemberData(answer.out, {chunk, static_cast<size_t>(n)});
    answer.flushIfFull();
    if (answer.failed) return Sent::PackBroken;
  }
  putMemberEnd(answer.out, MemberStatus::Whole, {});
  return Sent::Member;
}

// The pack opened for reading; null, and why in `error`, when it cannot be.
archive* openPack(const std::string& path, std::string& error) {
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_tar(a);
  archive_read_support_filter_gzip(a);
  if (archive_read_open_filename(a, path.c_str(), 64 << 10) == ARCHIVE_OK) return a;
  error = archiveError(a, "it cannot be opened");
  archive_read_free(a);
  return nullptr;
}

// A member the tool reads: a log named as a folder walk lists it, or an
// instrument file or bank named as its reader's table lists it.
bool isWalkedMember(std::string_view name) { return isLogFolderEntry(name) || inputFormatByName(name) != nullptr; }

// Reads the pack and answers, its end included. A member whose data stops
// the decoder for good is told damaged, and the pack is opened again and read
// on past it: a ZIP's other members are found through its directory. Where
// the damage lies in the stream every later member comes through (a cut
// tar.gz, a solid 7z block), passing over it meets the damage again and the
// pack ends there.
void readPack(const PackRequest& request, Answer& answer) {
  uint64_t passOver = 0;  // headers already answered for
  while (!answer.failed) {
    std::string error;
    archive* a = openPack(request.path, error);
    if (!a) {
      putPackEnd(answer.out, PackStatus::Unreadable, error);
      return;
    }
    uint64_t index = 0;
    unsigned failures = 0;
    bool again = false;
    while (!answer.failed) {
      archive_entry* e = nullptr;
      const int r = archive_read_next_header(a, &e);
      if (r == ARCHIVE_EOF) {
        putPackEnd(answer.out, PackStatus::Read, {});
        break;
      }
      if ((r == ARCHIVE_FAILED || r == ARCHIVE_RETRY) && ++failures <= 64) continue;  // that header only
      if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
        putPackEnd(answer.out, PackStatus::Unreadable, archiveError(a, "a member's header cannot be read"));
        break;
      }
      failures = 0;
      if (index++ < passOver) continue;
      passOver = index;
      if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e)) continue;
      const char* utf8 = archive_entry_pathname_utf8(e);
      const char* raw = archive_entry_pathname(e);
      const std::string name = utf8 ? utf8 : raw ? raw : "";
      if (name.empty() || name.size() > kPackMaxName || !isWalkedMember(baseName(name))) continue;
      const Sent sent = sendMember(a, e, name, request.limit, answer);
      if (sent == Sent::Damaged) {
        again = true;
        break;
      }
      if (sent == Sent::PackBroken) break;
    }
    archive_read_free(a);
    if (!again) return;
  }
}

}  // namespace

int main() {
  helper::limitSelf({.cpuSeconds = 600, .cpuKillSeconds = 610, .openFiles = 16});
  // Member names in UTF-8 wherever the pack tells their character set.
  std::setlocale(LC_CTYPE, "C.UTF-8");

  const std::vector<uint8_t> bytes = helper::readRequest(kPackMaxPath + 64);
  Answer answer;
  putAnswerHeader(answer.out);
  const std::optional<PackRequest> request = decodePackRequest(bytes);
  if (!request) {
    putPackEnd(answer.out, PackStatus::Unreadable, "tonecap-unpack cannot read the request (another protocol version?)");
    answer.flush();
    _exit(2);
  }
  readPack(*request, answer);
  answer.flush();
  // No exit handlers: nothing is left to tear down, and the answer is out.
  _exit(answer.failed ? 3 : 0);
}
