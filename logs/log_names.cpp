#include "logs/log_names.hpp"

namespace tonecap {

bool isLogFileName(std::string_view name) { return endsWithNoCase(name, ".s98") || endsWithNoCase(name, ".gym"); }

bool isLogFolderEntry(std::string_view name) {
  return (name.size() >= 4 && (endsWithNoCase(name, ".vgm") || endsWithNoCase(name, ".vgz"))) ||
         (name.size() >= 7 && endsWithNoCase(name, ".vgm.gz")) || isLogFileName(name);
}

}  // namespace tonecap
