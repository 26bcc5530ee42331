#include "util/scratch_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tonecap {

ScratchFolder::~ScratchFolder() {
  if (folder_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

std::string ScratchFolder::write(std::string_view name, std::span<const uint8_t> bytes, std::string& error) {
  if (folder_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tonecap-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) {
      error = std::string("cannot make a scratch folder: ") + std::strerror(errno);
      return {};
    }
    folder_ = buf.data();
  }
  const std::string path = folder_ + "/" + std::string(name);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = std::string("cannot write a scratch file: ") + std::strerror(errno);
    return {};
  }
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::string("cannot write a scratch file: ") + std::strerror(n < 0 ? errno : ENOSPC);
      ::close(fd);
      ::unlink(path.c_str());
      return {};
    }
    at += static_cast<size_t>(n);
  }
  ::close(fd);
  return path;
}

void ScratchFolder::remove(std::string_view name) {
  if (!folder_.empty()) ::unlink((folder_ + "/" + std::string(name)).c_str());
}

}  // namespace tonecap
