#pragma once
// Saving a bank: its instruments in one file of its format, or, past the
// format's limit, in several complete files of at most that many each:
// `name`.ext, then `name`-2.ext, `name`-3.ext, ...
//
// A bank never replaces a file: when any file of the split of `name` is
// there already (another dump's bank of the same second, say), the next
// free of `name`_2, `name`_3, ... is taken, and every file is created
// exclusively. The split's own names (`name`-2, ...) cannot be met that way,
// nor can the splits of two such names.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "presets/format.hpp"

namespace tonecap {

struct BankSaveResult {
  std::string name;               // the name taken, without the extension
  std::vector<std::string> paths; // the files of the split, in order
  std::vector<bool> fileSaved;    // one entry per file of the split
  int error = 0;                  // the errno of the first file not saved
  // How many instruments each file of the split holds.
  size_t perFile = 0;
  bool ok() const;
};

BankSaveResult saveBankNew(const FormatSpec& desc, std::span<const NamedPatch> patches, std::string_view name);

}  // namespace tonecap
