// tonecap-unpack: reads packs of logs with libarchive and streams the members
// the tool walks (packs/pack_protocol.hpp). Run by the tool, not by hand: one
// helper serves one walking thread, pack after pack; the requests come on
// standard input, each answer goes to standard output as its pack is read.
//
// A plain ZIP (stored or deflated members, one disk, no ZIP64, no encryption)
// it answers from its directory alone: the tool reads and inflates those
// members itself (libdeflate, in the walking thread), which costs little
// beyond the inflating; members whose data overlap end the pack there.
//
// Other packs libarchive reads: ZIP, 7z and tar; gzip data (a .tar.gz) it unpacks itself with
// zlib and hands on as it comes, so that a pack cut short still gives every
// member that lies wholly before the cut. No other archive format or
// compression filter is enabled. Only regular files named as a folder walk
// lists them are sent; a member's bytes are counted as they are unpacked and
// refused past the member limit, whatever its header claims, and no buffer
// is sized from a header. What a pack unpacks in all (the members sent, and
// those unpacked only to be passed over) is counted against the pack limit:
// members that overlap or repeat, or a pile of them, stop there.
//
// Its own limits, so that a damaged pack cannot take the machine with it:
//
//   address space  4 GiB (not under AddressSanitizer, which reserves far
//                  more): 7-Zip's largest dictionaries fit, and a decoder that
//                  asks for more fails its allocation, told as a memory limit
//   CPU time       10 minutes per pack, then SIGXCPU; a few seconds unpack the
//                  largest member the limit allows, and a pack is read once
//   core files     none; files written: none (size limit 0)
//   open files     16 (the pack)
//
// While it unpacks without sending (passing over a long member), it says so
// at least every second, so that the tool's idle time-out counts progress
// inside a member and not only bytes sent.
//
// Exit status: 0 once its input ended between requests, 2 for a request it
// cannot read, 3 when an answer could not be written.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "logs/log_names.hpp"
#include "packs/walk_names.hpp"
#include "packs/pack_protocol.hpp"
#include "packs/zip_directory.hpp"
#include "util/helper_side.hpp"

namespace {

using namespace tonecap;
using namespace tonecap::packs;
using Clock = std::chrono::steady_clock;

constexpr rlim_t kCpuSecondsPerPack = 600;
constexpr rlim_t kAddressSpace = rlim_t{4} << 30;
constexpr const char* kMemoryLimit = "it needs more memory than tonecap-unpack may take (4 GiB)";

// The answer, written in large pieces; while nothing else goes out, a
// progress record at least every second.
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
    last_ = Clock::now();
  }
  // Called while the pack is read: out holds whole records only.
  void atWork() {
    if (Clock::now() - last_ < std::chrono::seconds(1)) return;
    putProgress(out);
    flush();
  }

private:
  Clock::time_point last_ = Clock::now();
};

std::string archiveError(archive* a, const char* fallback) {
  const char* e = archive_error_string(a);
  return e && *e ? e : fallback;
}

// libarchive's decoders say so by errno, or in their message only.
bool outOfMemory(archive* a) {
  const char* e = archive_error_string(a);
  return archive_errno(a) == ENOMEM || (e && std::strstr(e, "Cannot allocate memory"));
}

// The pack's bytes as libarchive reads them: the file itself (seekable), or
// the gzip data in it unpacked, handed on chunk by chunk as zlib gives it.
class PackInput {
public:
  PackInput(int fd, Answer& answer) : fd_(fd), answer_(answer) {
    uint8_t magic[2] = {};
    gzip_ = ::pread(fd, magic, 2, 0) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
    if (gzip_ && inflateInit2(&z_, 15 + 16) != Z_OK) zFailed_ = true;
  }
  ~PackInput() {
    if (gzip_ && !zFailed_) inflateEnd(&z_);
    ::close(fd_);
  }
  PackInput(const PackInput&) = delete;
  PackInput& operator=(const PackInput&) = delete;

  bool gzip() const { return gzip_; }

  la_ssize_t read(archive* a, const void** buffer) {
    answer_.atWork();
    *buffer = in_.data();
    if (!gzip_) return readFile(a, in_.data(), in_.size());
    *buffer = out_.data();
    return gunzip(a);
  }

  la_int64_t skip(la_int64_t request) {
    answer_.atWork();
    struct stat st{};
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0 || ::fstat(fd_, &st) != 0 || request <= 0) return 0;
    const la_int64_t n = std::min<la_int64_t>(request, std::max<la_int64_t>(st.st_size - at, 0));
    return ::lseek(fd_, static_cast<off_t>(n), SEEK_CUR) < 0 ? 0 : n;
  }

  la_int64_t seek(la_int64_t offset, int whence) {
    answer_.atWork();
    const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
    return at < 0 ? ARCHIVE_FATAL : at;
  }

private:
  la_ssize_t readFile(archive* a, uint8_t* to, size_t n) {
    while (true) {
      const ssize_t got = ::read(fd_, to, n);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) archive_set_error(a, errno, "%s", std::strerror(errno));
      return got < 0 ? ARCHIVE_FATAL : got;
    }
  }

  // The next piece of the unpacked stream: what zlib gave before a cut or
  // damage is handed on first, the failure only with the next call.
  la_ssize_t gunzip(archive* a) {
    if (zFailed_) {
      archive_set_error(a, ENOMEM, "Cannot allocate memory");
      return ARCHIVE_FATAL;
    }
    while (true) {
      if (z_.avail_in == 0 && !inEnd_) {
        const la_ssize_t got = readFile(a, in_.data(), in_.size());
        if (got < 0) return got;
        inEnd_ = got == 0;
        z_.next_in = in_.data();
        z_.avail_in = static_cast<uInt>(got);
      }
      if (streamEnd_) {
        // Another gzip member may follow; anything else ends the data.
        if (z_.avail_in == 0 || z_.next_in[0] != 0x1F) return 0;
        inflateReset(&z_);
        streamEnd_ = false;
      }
      z_.next_out = out_.data();
      z_.avail_out = static_cast<uInt>(out_.size());
      const int r = inflate(&z_, Z_NO_FLUSH);
      const auto produced = static_cast<la_ssize_t>(out_.size() - z_.avail_out);
      if (r == Z_STREAM_END) {
        streamEnd_ = true;
        if (produced > 0) return produced;
        continue;
      }
      if (produced > 0) return produced;
      if (r == Z_OK || (r == Z_BUF_ERROR && !inEnd_)) continue;
      if (r == Z_BUF_ERROR) {
        archive_set_error(a, EILSEQ, "the gzip data is cut short");
      } else if (r == Z_MEM_ERROR) {
        archive_set_error(a, ENOMEM, "Cannot allocate memory");
      } else {
        archive_set_error(a, EILSEQ, "damaged gzip data: %s", z_.msg ? z_.msg : "inflate failed");
      }
      return ARCHIVE_FATAL;
    }
  }

  int fd_;
  Answer& answer_;
  bool gzip_ = false, zFailed_ = false, inEnd_ = false, streamEnd_ = false;
  z_stream z_{};
  std::vector<uint8_t> in_ = std::vector<uint8_t>(size_t{64} << 10);
  std::vector<uint8_t> out_ = std::vector<uint8_t>(size_t{64} << 10);
};

la_ssize_t readCallback(archive* a, void* data, const void** buffer) {
  return static_cast<PackInput*>(data)->read(a, buffer);
}
la_int64_t skipCallback(archive*, void* data, la_int64_t request) {
  return static_cast<PackInput*>(data)->skip(request);
}
la_int64_t seekCallback(archive*, void* data, la_int64_t offset, int whence) {
  return static_cast<PackInput*>(data)->seek(offset, whence);
}

// One reading of the pack: libarchive over its input.
struct Reading {
  archive* a = nullptr;
  PackInput* input = nullptr;
  ~Reading() {
    if (a) archive_read_free(a);
    delete input;
  }
};

// The pack opened for reading; false, and why in `error`, when it cannot be.
bool openPack(const std::string& path, Answer& answer, Reading& r, std::string& error, bool& noMemory) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  r.input = new PackInput(fd, answer);
  r.a = archive_read_new();
  archive_read_support_format_zip(r.a);
  archive_read_support_format_7zip(r.a);
  archive_read_support_format_tar(r.a);
  archive_read_set_callback_data(r.a, r.input);
  archive_read_set_read_callback(r.a, readCallback);
  if (!r.input->gzip()) {
    archive_read_set_skip_callback(r.a, skipCallback);
    archive_read_set_seek_callback(r.a, seekCallback);
  }
  if (archive_read_open1(r.a) == ARCHIVE_OK) return true;
  error = archiveError(r.a, "it cannot be opened");
  noMemory = outOfMemory(r.a);
  return false;
}

// What a pack may still unpack, and whether it passed that.
struct Budget {
  uint64_t left = 0;
  bool passed = false;
  bool take(uint64_t n) {
    if (n > left) {
      passed = true;
      return false;
    }
    left -= n;
    return true;
  }
};

enum class Sent { Member, Damaged, Stop };

// Passes over a member's data by unpacking it, for packs where passing over
// costs an unpacking anyway (solid 7z blocks, gzip data): the unpacking is
// counted against the pack limit. Stop once past it or when the data is
// damaged for good (the next header meets that).
Sent passOver(archive* a, Budget& budget) {
  static uint8_t chunk[kPackChunk];
  while (true) {
    const la_ssize_t n = archive_read_data(a, chunk, sizeof chunk);
    if (n == 0) return Sent::Member;
    if (n < 0) return n == ARCHIVE_FATAL ? Sent::Damaged : Sent::Member;
    if (!budget.take(static_cast<uint64_t>(n))) return Sent::Stop;
  }
}

// Streams one member's bytes: Damaged when the decoder gave up on the pack's
// stream in it (the pack must be opened again to go on past it), Stop when
// the pack limit was passed or the answer cannot be written.
Sent sendMember(archive* a, archive_entry* e, const std::string& name, uint64_t limit, Budget& budget,
                Answer& answer) {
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
      if (outOfMemory(a)) {
        putMemberEnd(answer.out, MemberStatus::NoMemory, kMemoryLimit);
      } else {
        putMemberEnd(answer.out, MemberStatus::Damaged, archiveError(a, "its data cannot be unpacked"));
      }
      return n == ARCHIVE_FATAL ? Sent::Damaged : Sent::Member;
    }
    if (!budget.take(static_cast<uint64_t>(n))) {
      putMemberEnd(answer.out, MemberStatus::PastTotal, {});
      return Sent::Stop;
    }
    if (total + static_cast<uint64_t>(n) > limit) {
      // Past the limit: no more of it is unpacked (the next header skips it).
      putMemberEnd(answer.out, MemberStatus::TooLarge, {});
      return Sent::Member;
    }
    total += static_cast<uint64_t>(n);
    putMemberData(answer.out, {chunk, static_cast<size_t>(n)});
    answer.flushIfFull();
    if (answer.failed) return Sent::Stop;
  }
  putMemberEnd(answer.out, MemberStatus::Whole, {});
  return Sent::Member;
}

// A plain ZIP (packs/zip_directory.hpp) is answered from its directory: its
// members are left where they lie ('Z'), for the tool to read and inflate.
// Members whose data overlap end the pack there. False when the pack is no
// plain ZIP: libarchive reads it then.
bool answerPlainZip(const PackRequest& request, Answer& answer) {
  const int fd = ::open(request.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  uint8_t magic[4] = {};
  const bool zip = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::pread(fd, magic, 4, 0) == 4 &&
                   magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4;
  std::optional<std::vector<ZipEntry>> entries;
  if (zip) {
    entries = readZipDirectory(static_cast<uint64_t>(st.st_size), [fd](uint64_t offset, size_t n) {
      std::vector<uint8_t> bytes(n);
      size_t got = 0;
      while (got < n) {
        const ssize_t r = ::pread(fd, bytes.data() + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
      }
      bytes.resize(got);
      return bytes;
    });
  }
  ::close(fd);
  if (!entries) return false;
  Budget budget{request.total};
  uint64_t end = 0;  // where the data read so far ends
  for (const ZipEntry& e : *entries) {
    if (e.header < end) {
      putPackEnd(answer.out, PackStatus::Unreadable,
                 "its members overlap one another (" + e.name.substr(0, 200) +
                     " lies in the data of the one before): the rest is not read");
      return true;
    }
    end = e.data + e.compressed;
    if (!e.file || e.name.size() > kPackMaxName || !isSupportedFolderEntry(baseName(e.name))) continue;
    if (e.size > request.limit) {
      putMemberStart(answer.out, e.name, e.size);
      putMemberEnd(answer.out, MemberStatus::TooLarge, {});
      continue;
    }
    if (!budget.take(e.size)) {
      putMemberStart(answer.out, e.name, e.size);
      putMemberEnd(answer.out, MemberStatus::PastTotal, {});
      putPackEnd(answer.out, PackStatus::PastTotal, {});
      return true;
    }
    putZipMember(answer.out, e.name, e.size, {e.method, e.crc, e.data, e.compressed});
    answer.flushIfFull();
    if (answer.failed) return true;
  }
  putPackEnd(answer.out, PackStatus::Read, {});
  return true;
}

// Reads the pack and answers, its end included. A member whose data stops
// the decoder for good is told damaged, and the pack is opened again and read
// on past it: a ZIP's other members are found through its directory. Where
// the damage lies in the stream every later member comes through (a cut
// tar.gz, a solid 7z block), passing over it meets the damage again and the
// pack ends there.
void readPack(const PackRequest& request, Answer& answer) {
  if (answerPlainZip(request, answer)) return;
  uint64_t passed = 0;  // headers already answered for
  Budget budget{request.total};
  while (!answer.failed) {
    Reading r;
    std::string error;
    bool noMemory = false;
    if (!openPack(request.path, answer, r, error, noMemory)) {
      putPackEnd(answer.out, noMemory ? PackStatus::NoMemory : PackStatus::Unreadable,
                 noMemory ? kMemoryLimit : error);
      return;
    }
    archive* a = r.a;
    uint64_t index = 0;
    unsigned failures = 0;
    bool again = false;
    while (!answer.failed) {
      archive_entry* e = nullptr;
      const int h = archive_read_next_header(a, &e);
      if (h == ARCHIVE_EOF) {
        putPackEnd(answer.out, PackStatus::Read, {});
        return;
      }
      if ((h == ARCHIVE_FAILED || h == ARCHIVE_RETRY) && ++failures <= 64) continue;  // that header only
      if (h != ARCHIVE_OK && h != ARCHIVE_WARN) {
        if (budget.passed) {
          putPackEnd(answer.out, PackStatus::PastTotal, {});
        } else if (outOfMemory(a)) {
          putPackEnd(answer.out, PackStatus::NoMemory, kMemoryLimit);
        } else {
          putPackEnd(answer.out, PackStatus::Unreadable, archiveError(a, "a member's header cannot be read"));
        }
        return;
      }
      failures = 0;
      if (index++ < passed) continue;
      passed = index;
      const char* utf8 = archive_entry_pathname_utf8(e);
      const char* raw = archive_entry_pathname(e);
      const std::string name = utf8 ? utf8 : raw ? raw : "";
      const bool listed = archive_entry_filetype(e) == AE_IFREG && !archive_entry_hardlink(e) && !name.empty() &&
                          name.size() <= kPackMaxName && isSupportedFolderEntry(baseName(name));
      // Passing over a member of a solid 7z block or of gzip data unpacks it.
      const bool unpacksToPass = r.input->gzip() || archive_format(a) == ARCHIVE_FORMAT_7ZIP;
      Sent sent = Sent::Member;
      if (listed) {
        sent = sendMember(a, e, name, request.limit, budget, answer);
      } else if (unpacksToPass && !archive_entry_is_data_encrypted(e)) {
        sent = passOver(a, budget);
      }
      if (budget.passed) {
        putPackEnd(answer.out, PackStatus::PastTotal, {});
        return;
      }
      if (sent == Sent::Stop) return;
      if (sent == Sent::Damaged) {
        again = true;
        break;
      }
    }
    if (!again) return;
  }
}

// Exactly `n` bytes of standard input: false at its end (or a failure).
bool readExactly(uint8_t* to, size_t n) {
  while (n > 0) {
    const ssize_t got = ::read(STDIN_FILENO, to, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    to += got, n -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

int main() {
  helper::limitSelf(
      {.cpuSeconds = kCpuSecondsPerPack, .cpuKillSeconds = RLIM_INFINITY, .openFiles = 16, .addressSpace = kAddressSpace});
  // Member names in UTF-8 wherever the pack tells their character set.
  std::setlocale(LC_CTYPE, "C.UTF-8");

  std::vector<uint8_t> bytes(kPackRequestHead + kPackMaxPath);
  while (true) {
    if (!readExactly(bytes.data(), kPackRequestHead)) _exit(0);  // no more packs
    Answer answer;
    putAnswerHeader(answer.out);
    const std::optional<size_t> n = packRequestPathLength({bytes.data(), kPackRequestHead});
    const std::optional<PackRequest> request =
        n && readExactly(bytes.data() + kPackRequestHead, *n)
            ? decodePackRequest({bytes.data(), kPackRequestHead + *n})
            : std::nullopt;
    if (!request) {
      putPackEnd(answer.out, PackStatus::Unreadable,
                 "tonecap-unpack cannot read the request (another protocol version?)");
      answer.flush();
      _exit(2);
    }
    helper::renewCpuTime(kCpuSecondsPerPack);
    readPack(*request, answer);
    answer.flush();
    if (answer.failed) _exit(3);
  }
}
