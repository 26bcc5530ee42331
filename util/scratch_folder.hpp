#pragma once
// A private folder for files a helper program must open by path while the
// tool holds their bytes in memory (a pack member that is itself a pack, or
// an AdLib song): made on first use under $TMPDIR (else /tmp), readable by
// its owner only, and removed with everything in it when the object goes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tonecap {

class ScratchFolder {
public:
  ScratchFolder() = default;
  ~ScratchFolder();
  ScratchFolder(ScratchFolder&& other) noexcept : folder_(std::move(other.folder_)) { other.folder_.clear(); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Writes `bytes` to the file `name` (one component) in the folder,
  // replacing it: its path, or empty when it could not be written (`error`
  // says why).
  std::string write(std::string_view name, std::span<const uint8_t> bytes, std::string& error);
  // Removes the file `name` written before.
  void remove(std::string_view name);

private:
  std::string folder_;
};

}  // namespace tonecap
