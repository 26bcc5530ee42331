#pragma once
// What a walk takes: the names a folder walk lists and by which the members
// of a pack are walked, in any ASCII letter case.
#include <cstddef>
#include <string_view>

namespace tonecap {

// An AdLib music file: an extension AdPlug plays (adlib/adplug_extensions.hpp:
// ".dro", ".IMF", ...; standard MIDI left out), in any ASCII letter case,
// other than .vgm and .vgz, which the tool reads itself.
bool isAdlibFileName(std::string_view name);

// The length of the pack extension `name` ends in ("." included): .zip,
// .7z, .tar or .tar.gz, with at least one character before it; else 0.
size_t packExtension(std::string_view name);

// A pack of logs: a name ending in .zip, .7z, .tar or .tar.gz, in any ASCII
// letter case (at least one character before the extension).
bool isPackName(std::string_view name);

// A folder entry is walked when it names a log (logs/log_names.hpp
// isLogFolderEntry), an AdLib music file, a pack or an instrument file (an
// extension of the readers' table, presets/reader.hpp).
bool isSupportedFolderEntry(std::string_view name);

}  // namespace tonecap
