/*
 * Decides from the name alone which files a folder or pack walk takes, combining the log, AdLib,
 * pack and instrument-reader name checks.
 */
#include "packs/walk_names.hpp"

#include "adlib/adplug_extensions.hpp"
#include "logs/log_names.hpp"
#include "presets/reader.hpp"

namespace tonecap {

bool isAdlibFileName(std::string_view name) {
  const adlib::AdplugExtension* e = adlib::findAdplugExtension(baseName(name));
  return e && e->ext != ".vgm" && e->ext != ".vgz";
}

size_t packExtension(std::string_view name) {
  // A bare extension is no pack: "logs/.zip" gives 0 because a separator precedes the dot, while
  // "a.tar.gz" gives 7.
  for (std::string_view ext : {".tar.gz", ".zip", ".7z", ".tar"})
    if (name.size() > ext.size() && endsWithNoCase(name, ext) && !isSeparator(name[name.size() - ext.size() - 1]))
      return ext.size();
  return 0;
}

bool isPackName(std::string_view name) { return packExtension(name) != 0; }

bool isSupportedFolderEntry(std::string_view name) {
  return isLogFolderEntry(name) || isAdlibFileName(name) || isPackName(name) || inputFormatByName(name);
}

}  // namespace tonecap
