#pragma once
// Whole-file reading and writing by UTF-8 path.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/byte_buffer.hpp"

namespace tonecap {

// The filesystem path for a UTF-8 path string (non-ASCII names stay intact).
std::filesystem::path fsPath(std::string_view utf8);

// VGM offsets are 32 bits wide: no VGM file, packed or not, is longer.
constexpr uint64_t kVgmMaxFileBytes = uint64_t{1} << 32;

// Why an input file could not be read.
enum class ReadError {
  None,
  Missing,       // nothing of that name (or a link to nothing)
  NotRegular,    // a FIFO, a device, a socket: never opened
  NoPermission,
  TooLarge,      // longer than the limit asked for; nothing read
  OutOfMemory,   // no room for its bytes
  Unreadable,    // any other error while opening or reading
};

// What the user is told: "not a regular file", "no permission", ...
std::string_view readErrorText(ReadError error);

struct InputFile {
  ByteBuffer bytes;
  ReadError error = ReadError::None;
  uint64_t size = 0;  // the file's size as the file system gave it
};

// Reads every byte of a regular file (links followed). Anything else is
// refused before it is opened, so a FIFO or a terminal never blocks the
// caller, and a file longer than `maxBytes` is refused before any byte is
// read. Never throws. The bytes go into `room` when it is given: a buffer
// kept from the file before, so a run over many files neither allocates nor
// touches fresh pages for each.
InputFile readInputFile(std::string_view path, uint64_t maxBytes = kVgmMaxFileBytes, ByteBuffer room = {});

// What the user is told when `in` could not be read with the limit
// `maxBytes`: readErrorText, and for a file too large its size and the limit.
std::string readProblem(const InputFile& in, uint64_t maxBytes);
// "the memory limit of 512 MiB", or the VGM format's limit of 4 GiB.
std::string limitText(uint64_t maxBytes);

// Every byte of the file; empty when it cannot be read (see readInputFile).
std::vector<uint8_t> readWholeFile(std::string_view path);

// The kind of entry a path names, links followed; a regular file's size
// goes to `size` when it is given, and for Missing the look's errno to
// `error` (ENOENT, ELOOP, EACCES, ...).
enum class EntryKind { Missing, Directory, Regular, Other };
EntryKind entryKind(std::string_view path, uint64_t* size = nullptr, int* error = nullptr);

// Why an entry that a folder lists cannot be looked at, from the errno of
// the look: "dangling link" (a link to nothing), "link loop", "no
// permission", or the system's text. Empty when the entry itself is gone
// (removed since the folder was listed).
std::string unreachableEntryText(std::string_view path, int error);

// The writers below leave errno telling why when they fail (ENOSPC,
// EACCES, ...), for messages that name the reason.
//
// Writes `bytes` as the whole content of `path`, replacing any file of that
// name. The bytes go to a fresh temporary file in the same folder, which is
// then renamed over the target, so a failed write (no room, no permission, an
// I/O error at write or close) leaves neither a truncated file nor a damaged
// old one. A link is followed and its target replaced. A target that exists
// and is not a regular file (a device such as /dev/stdout, a FIFO) is written
// into directly and never replaced. True only when every byte reached the
// file and, for a regular file, it took the name.
bool writeWholeFile(std::string_view path, std::span<const uint8_t> bytes);

// Writes `bytes` as the whole content of `path` the same way (a temporary
// file renamed into place), replacing whatever entry stands at `path` but a
// folder: a link is replaced itself, never followed, so the file it leads
// to is left as it is; a FIFO or a device is replaced, never written into.
// For files whose names the program makes (presets, WAV notes), in folders
// others may write to.
bool replaceWholeFile(std::string_view path, std::span<const uint8_t> bytes);

enum class NewFileResult { Written, Exists, Failed };

// Writes `bytes` as a new file `path`, the same way, but never replaces
// anything: when `path` exists (or appears meanwhile), nothing is written
// and the result is Exists.
NewFileResult writeNewFile(std::string_view path, std::span<const uint8_t> bytes);

// The temporary files of writeWholeFile are named
// ".tonecap-<host>-<pid>-<n>.tmp", after the machine and the process that
// writes them. Removes those in `folder` that were left by a process of this
// machine that no longer runs (killed in the middle of a write); returns how
// many it removed.
size_t removeStaleTempFiles(std::string_view folder);

// The name of the `serial`-th temporary file of process `pid` on this machine.
std::string tempFileName(long pid, unsigned serial);

// True when `path` names an existing directory.
bool isDirectory(std::string_view path);

}  // namespace tonecap
