#include "util/fileio.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <signal.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tonecap {

namespace fs = std::filesystem;

std::filesystem::path fsPath(std::string_view utf8) {
  // char8_t keeps the bytes as UTF-8 whatever the locale says.
  std::u8string u8(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size());
  return std::filesystem::path(u8);
}

namespace {

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Closes now; false when the close reports an error (a delayed write error).
  bool close() {
    int f = fd;
    fd = -1;
    return ::close(f) == 0;
  }
};

ReadError openError(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP: return ReadError::Missing;
    case EACCES:
    case EPERM: return ReadError::NoPermission;
    case ENOMEM: return ReadError::OutOfMemory;
    case EFBIG:
    case EOVERFLOW: return ReadError::TooLarge;
    default: return ReadError::Unreadable;
  }
}

bool writeAll(int fd, std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // nothing taken, no error told: call it one
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// The machine's name as it goes into temporary file names: letters, digits,
// "." and "-" only, at most 64 characters.
const std::string& hostTag() {
  static const std::string tag = [] {
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) buf[0] = 0;
    std::string t;
    for (const char* c = buf; *c && t.size() < 64; ++c) {
      const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                      *c == '.' || *c == '-';
      t += ok ? *c : '_';
    }
    return t.empty() ? std::string("host") : t;
  }();
  return tag;
}

constexpr std::string_view kTempPrefix = ".tonecap-";
constexpr std::string_view kTempSuffix = ".tmp";

}  // namespace

std::string tempFileName(long pid, unsigned serial) {
  return std::string(kTempPrefix) + hostTag() + "-" + std::to_string(pid) + "-" + std::to_string(serial) +
         std::string(kTempSuffix);
}

namespace {

// Removes a temporary file after a failure, leaving errno telling the
// failure's reason.
void removeKeepingErrno(const fs::path& temp) {
  const int err = errno;
  ::unlink(temp.c_str());
  errno = err;
}

// A fresh temporary file beside `target`, created exclusively and open for
// writing. The name is short and independent of the target's, so a target
// whose own name is near the file system's length limit can still be
// written. A name that is already there is stepped over.
int createTemp(const fs::path& target, fs::path& temp) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp = target.parent_path() / tempFileName(::getpid(), serial++);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The temporary file holding every byte, closed; false (and nothing left
// behind) when any step failed.
bool writeTemp(const fs::path& target, std::span<const uint8_t> bytes, fs::path& temp) {
  Fd f(createTemp(target, temp));
  if (f.fd < 0) return false;
  bool ok = writeAll(f.fd, bytes);
  ok = f.close() && ok;
  if (!ok) removeKeepingErrno(temp);
  return ok;
}

// Writes into an existing entry that is not replaced by name: a device, a
// FIFO (one without a reader fails at once instead of waiting for one), or a
// regular file reached only through a link (then emptied first).
bool writeInto(const fs::path& target, std::span<const uint8_t> bytes, bool truncate = false) {
  Fd f(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (truncate ? O_TRUNC : 0)));
  if (f.fd < 0) return false;
  int flags = ::fcntl(f.fd, F_GETFL);
  if (flags >= 0) ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK);
  bool ok = writeAll(f.fd, bytes);
  return f.close() && ok;
}

}  // namespace

std::string_view readErrorText(ReadError error) {
  switch (error) {
    case ReadError::None: return "";
    case ReadError::Missing: return "no such file";
    case ReadError::NotRegular: return "not a regular file";
    case ReadError::NoPermission: return "no permission";
    case ReadError::TooLarge: return "too large";
    case ReadError::OutOfMemory: return "out of memory";
    case ReadError::Unreadable: return "read error";
  }
  return "";
}

InputFile readInputFile(std::string_view path, uint64_t maxBytes, ByteBuffer room) {
  InputFile in;
  in.bytes = std::move(room);
  in.bytes.clear();
  const fs::path p = fsPath(path);
  // What the status says of the entry: nothing when it may be read.
  auto refusal = [&](int rc, const struct stat& st) {
    if (rc != 0) return openError(errno);
    if (!S_ISREG(st.st_mode)) return ReadError::NotRegular;
    in.size = static_cast<uint64_t>(st.st_size);
    return in.size > maxBytes ? ReadError::TooLarge : ReadError::None;
  };
  struct stat st {};
  // Looked at before it is opened: opening a FIFO for reading waits for a
  // writer, and a device such as /dev/zero never ends.
  if ((in.error = refusal(::stat(p.c_str(), &st), st)) != ReadError::None) return in;
  // Non-blocking all the same, and looked at again once open: the entry may
  // have been replaced in between.
  Fd f(::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (f.fd < 0) {
    in.error = openError(errno);
    return in;
  }
  if ((in.error = refusal(::fstat(f.fd, &st), st)) != ReadError::None) return in;
  try {
    in.bytes.resize(static_cast<size_t>(in.size));
  } catch (const std::bad_alloc&) {
    in.error = ReadError::OutOfMemory;
    return in;
  } catch (const std::length_error&) {
    in.error = ReadError::OutOfMemory;
    return in;
  }
  // Up to the size seen at the start; a file that shrinks meanwhile gives
  // what it still holds, one that grows is cut at that size.
  size_t got = 0;
  while (got < in.bytes.size()) {
    ssize_t n = ::read(f.fd, in.bytes.data() + got, in.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      in.bytes = {};
      in.error = ReadError::Unreadable;
      return in;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  in.bytes.resize(got);
  return in;
}

std::string limitText(uint64_t maxBytes) {
  if (maxBytes >= kVgmMaxFileBytes) return "the VGM format's limit of 4 GiB";
  return "the memory limit of " + std::to_string((maxBytes + (1 << 20) - 1) >> 20) + " MiB";
}

std::string readProblem(const InputFile& in, uint64_t maxBytes) {
  if (in.error != ReadError::TooLarge) return std::string(readErrorText(in.error));
  return "too large: " + std::to_string(in.size) + " bytes, more than " + limitText(maxBytes);
}

std::vector<uint8_t> readWholeFile(std::string_view path) {
  const InputFile in = readInputFile(path);
  return {in.bytes.begin(), in.bytes.end()};
}

EntryKind entryKind(std::string_view path, uint64_t* size, int* error) {
  struct stat st {};
  if (::stat(fsPath(path).c_str(), &st) != 0) {
    if (error) *error = errno;
    return EntryKind::Missing;
  }
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  if (!S_ISREG(st.st_mode)) return EntryKind::Other;
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return EntryKind::Regular;
}

std::string unreachableEntryText(std::string_view path, int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: {
      struct stat st {};
      const bool link = ::lstat(fsPath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
      return link ? "dangling link" : "";
    }
    case ELOOP: return "link loop";
    case EACCES:
    case EPERM: return "no permission";
    default: return std::strerror(error);
  }
}

bool writeWholeFile(std::string_view path, std::span<const uint8_t> bytes) {
  fs::path target = fsPath(path);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (!S_ISREG(st.st_mode)) return writeInto(target, bytes);
    // A link to a regular file: replace the file it leads to, never the
    // link. Where the file has no name to replace (/dev/stdout of a process
    // whose output goes to a deleted or anonymous file), write into it.
    struct stat lst {};
    if (::lstat(target.c_str(), &lst) != 0) return false;
    if (S_ISLNK(lst.st_mode)) {
      char* real = ::realpath(target.c_str(), nullptr);
      struct stat rst {};
      const bool same = real && ::stat(real, &rst) == 0 && rst.st_dev == st.st_dev && rst.st_ino == st.st_ino;
      if (same) target = real;
      std::free(real);
      if (!same) return writeInto(target, bytes, true);
    }
  }
  fs::path temp;
  if (!writeTemp(target, bytes, temp)) return false;
  if (::rename(temp.c_str(), target.c_str()) == 0) return true;
  removeKeepingErrno(temp);
  return false;
}

bool replaceWholeFile(std::string_view path, std::span<const uint8_t> bytes) {
  const fs::path target = fsPath(path);
  fs::path temp;
  if (!writeTemp(target, bytes, temp)) return false;
  // rename() replaces the entry of that name, whatever it is: a link goes,
  // the file it led to stays.
  if (::rename(temp.c_str(), target.c_str()) == 0) return true;
  removeKeepingErrno(temp);
  return false;
}

NewFileResult writeNewFile(std::string_view path, std::span<const uint8_t> bytes) {
  const fs::path target = fsPath(path);
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) return NewFileResult::Exists;
  fs::path temp;
  if (!writeTemp(target, bytes, temp)) return NewFileResult::Failed;
  // Renamed into place only if the name is still free; where the file system
  // cannot rename that way, a hard link does the same.
  int rc = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (rc == 0) return NewFileResult::Written;
  int err = errno;
  if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
    rc = ::link(temp.c_str(), target.c_str());
    err = errno;
  }
  ::unlink(temp.c_str());
  if (rc == 0) return NewFileResult::Written;
  errno = err;
  return err == EEXIST ? NewFileResult::Exists : NewFileResult::Failed;
}

size_t removeStaleTempFiles(std::string_view folder) {
  const fs::path dir = fsPath(folder.empty() ? std::string_view(".") : folder);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  size_t removed = 0;
  const pid_t self = ::getpid();
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) continue;
    // <host>-<pid>-<n>: the last two fields are numbers; what is before
    // them names the machine (empty in the names of earlier versions).
    std::string_view mid = name.substr(kTempPrefix.size(), name.size() - kTempPrefix.size() - kTempSuffix.size());
    const size_t dash2 = mid.rfind('-');
    if (dash2 == std::string_view::npos || dash2 == 0) continue;
    const size_t dash1 = mid.rfind('-', dash2 - 1);
    std::string_view host = dash1 == std::string_view::npos ? std::string_view() : mid.substr(0, dash1);
    std::string_view pidText = mid.substr(dash1 == std::string_view::npos ? 0 : dash1 + 1,
                                          dash2 - (dash1 == std::string_view::npos ? 0 : dash1 + 1));
    long long pid = 0;
    auto [ptr, ec] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
    if (ec != std::errc() || ptr != pidText.data() + pidText.size() || pid <= 0 || pid > INT_MAX) continue;
    if (!host.empty() && host != hostTag()) continue;  // another machine's process: cannot be asked
    if (pid == self) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running (or not ours)
    const fs::path file = dir / std::string(name);
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(file.c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

bool isDirectory(std::string_view path) { return entryKind(path) == EntryKind::Directory; }

}  // namespace tonecap
