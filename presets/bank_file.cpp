/*
 * Builds the images of a bank's files in memory first, then tries candidate names until one has no
 * file in the way. Only an existing file moves on to the next name; other write failures are
 * recorded per file and returned with that name. Name and paths are therefore final only on
 * return.
 */
#include "presets/bank_file.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "util/fileio.hpp"

namespace tonecap {

bool BankSaveResult::ok() const {
  // `all_of` is true for an empty list, so a result without files is ruled out first.
  return !fileSaved.empty() && std::all_of(fileSaved.begin(), fileSaved.end(), [](bool b) { return b; });
}

BankSaveResult saveBankNew(const FormatSpec& desc, std::span<const NamedPatch> patches, std::string_view name) {
  const size_t perFile = desc.bankLimit ? desc.bankLimit : std::max<size_t>(1, patches.size());
  // The files of the split, each of at most `perFile` instruments.
  std::vector<std::vector<uint8_t>> images;
  // `first == 0` lets an empty bank still produce one file. With a limit of 128, 300 patches
  // become files of 128, 128 and 44.
  for (size_t first = 0; first == 0 || first < patches.size(); first += perFile)
    images.push_back(desc.bankBytes(patches.subspan(first, std::min(perFile, patches.size() - first))));

  BankSaveResult result;
  result.perFile = perFile;
  for (unsigned k = 1; k <= 10000; ++k) {
    result.name = std::string(name);
    if (k > 1) result.name.append("_").append(std::to_string(k));
    result.paths.clear();
    result.fileSaved.clear();
    result.error = 0;
    std::vector<std::string> created;
    bool taken = false;
    for (size_t i = 0; i < images.size(); ++i) {
      std::string path = result.name;
      if (i > 0) path.append("-").append(std::to_string(i + 1));
      path += desc.extension;
      const NewFileResult r = writeNewFile(path, images[i]);
      if (r == NewFileResult::Exists) {
        taken = true;
        break;
      }
      result.paths.push_back(path);
      result.fileSaved.push_back(r == NewFileResult::Written);
      if (r == NewFileResult::Written) created.push_back(path);
      if (r == NewFileResult::Failed && !result.error) result.error = errno;
    }
    if (!taken) return result;
    // Part of this name's split belongs to another bank: give the name up
    // whole, so that no bank is ever made of two dumps' files.
    std::error_code ec;
    // `created` holds only files this attempt wrote in full, so the existing file that blocked the
    // name is left alone.
    for (const std::string& path : created) std::filesystem::remove(fsPath(path), ec);
  }
  result.paths.assign(1, result.name + std::string(desc.extension));
  result.fileSaved.assign(1, false);
  result.error = EEXIST;
  return result;
}

}  // namespace tonecap
