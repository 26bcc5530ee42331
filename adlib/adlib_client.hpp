#pragma once
// The tool's side of tonecap-adplug (the protocol is in adlib_protocol.hpp):
// runs the helper on one file and reads its answer, whatever the helper does.
//
// A helper that crashes, hangs, floods its output or writes garbage costs
// that one file a message and nothing else:
//
//   helper                          the file's error
//   cannot be started               "cannot start <helper>: <reason>"
//   killed by a signal              "tonecap-adplug crashed on this file (signal 11, Segmentation fault)"
//   ran out of CPU time             "tonecap-adplug ran out of CPU time on this file (signal 24, SIGXCPU)"
//   no answer within the time out   "tonecap-adplug timed out after 20 s on this file" (killed)
//   more output than any answer     "tonecap-adplug wrote more than any answer holds ..." (killed)
//   exits failing (status N != 0)   "tonecap-adplug stopped with status N without an answer" (or "on
//                                   this file" after some output), unless that output is a refusal
//   an answer that does not decode  "tonecap-adplug's answer cannot be read: it is cut short", ...
//   refuses the file                its own message ("AdPlug does not know this file", ...)
//
// The helper runs in a process group of its own, with no standard error (by
// default) and no file descriptor of the tool but its two pipes, so that
// calls from several threads at once do not hold each other's pipes open.
// The whole group is killed on a time-out or a flood and always reaped.
#include <cstddef>
#include <string>
#include <string_view>

#include "adlib/adlib_protocol.hpp"

namespace tonecap::adlib {

// The helper's file name; a program looks for it beside its own executable
// (where it is installed), else in the build tree's cli/ folder beside the
// program's own folder.
inline constexpr const char* kAdplugHelper = "tonecap-adplug";
std::string adplugHelperPath();

struct AdlibClientOptions {
  std::string helper;          // empty: adplugHelperPath()
  // Wall-clock time one file may take, start to answer. Every song of the
  // OPL test corpus takes the helper under 60 ms, one that plays its full
  // 30 minutes included; the rest is headroom for a loaded machine and a
  // sanitizer build.
  double timeoutSeconds = 20;
  size_t maxAnswerBytes = kAdlibMaxAnswerBytes;  // more output is a flood
  bool keepStderr = false;     // let the helper's standard error through
};

// Plays the file at `path` (any AdPlug format; companion files are found
// beside it) in the helper and returns its writes, or why there are none.
// Thread-safe: one helper process per call.
AdlibResult readAdlibFile(std::string_view path, const AdlibClientOptions& options = {});

}  // namespace tonecap::adlib
