/*
 * Saves one captured patch as a separate file per selected format, with the registry supplying
 * each extension and encoder, and sorts the outcomes into written, skipped and failed.
 */
#include <cerrno>
#include <string>

#include "presets/format.hpp"
#include "presets/presets.hpp"
#include "util/fileio.hpp"

namespace tonecap {

std::string_view formatExtension(Format f) { return formatSpec(f).extension; }

bool writePresetFile(Format f, const CapturedPatch& p, std::string_view basePath, std::string_view name,
                     const FormatOptions& options) {
  const FormatSpec& desc = formatSpec(f);
  if (!desc.bytes) {
    errno = EINVAL;  // a bank: not written here
    return false;
  }
  return replaceWholeFile(std::string(basePath).append(desc.extension), desc.bytes(p, name, options));
}

PresetWriteResult writePresetFiles(const CapturedPatch& p, std::string_view basePath, const FormatFlags& formatFlags,
                                   const FormatOptions& options, std::string_view name) {
  // For "out/lead" the name becomes "lead"; with no separator, npos + 1 wraps to 0 and the whole
  // path is kept.
  if (name.empty()) name = basePath.substr(basePath.find_last_of("/\\") + 1);
  PresetWriteResult result;
  for (const FormatSpec& desc : formats()) {
    // These formats leave no trace in the result; skipped means a field would be lost, as with a
    // four-operator OPL patch in SBI.
    if (desc.bank() || !formatFlags[desc.id] || !takesFamily(desc, p.patch.family, options)) continue;
    if (!carries(desc, p.patch, options)) {
      result.skipped.push_back(desc.id);
    } else if (writePresetFile(desc.id, p, basePath, name, options)) {
      ++result.written, result.saved.push_back(desc.id);
    } else {
      const int error = errno;  // taken before anything else may change it
      result.failed.push_back(desc.id);
      // Pushed in step with `failed`, so equal indexes belong together.
      result.failedErrors.push_back(error);
    }
  }
  return result;
}

}  // namespace tonecap
