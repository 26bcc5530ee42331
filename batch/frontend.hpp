#pragma once
// What an input run shows while it works. The desktop window and the
// command-line tool each implement it; the run never knows which.
#include <string>
#include <string_view>
#include <vector>

#include "fm/chip.hpp"

namespace tonecap {

class RunFrontend {
public:
  virtual ~RunFrontend() = default;

  virtual void setTitle(std::string_view title) = 0;
  virtual void setProgress(unsigned percent) = 0;  // 0..100
  virtual void setStatusText(std::string_view text) = 0;
  // Replaces the list of files with one "Ready" row per path, in order.
  virtual void showReadyFiles(const std::vector<std::string>& files) = 0;
  virtual void setDumpEnabled(bool enabled) = 0;
  // Empties the text box that shows a dump's log.
  virtual void clearLog() = 0;
  // A list item without a supported extension: tell the user and return when
  // they have seen it. `title` is the application name.
  virtual void warnUnsupportedExtension(std::string_view title, std::string_view text) = 0;

  // Called before each file is walked, with its path and how many files the
  // run has walked before it. For progress displays; optional.
  virtual void fileStarted(std::string_view /*path*/, size_t /*walkedBefore*/) {}

  // Called after a file was walked when it held key-ons of chips the run
  // does not capture (a chip not chosen, or the second chip of a pair without
  // the second chips chosen), once per file with those chips in slot order.
  // `index` is the file's place in the run's file list. Optional.
  virtual void fileLeftChipsOut(std::string_view /*path*/, size_t /*index*/, const std::vector<ChipId>& /*chips*/) {}

  // Asked before each path and each file, and every tenth of a second while
  // a pack is read, from the walking threads too (so it must be safe to call
  // from any thread): true ends the run there (what was walked stays walked;
  // a pack's helper is stopped). For front ends with a Cancel button.
  virtual bool cancelled() const { return false; }

  // A list item that names nothing (a path that does not exist, or a
  // dangling link); told once per item, and the item is left out. Optional.
  virtual void itemMissing(std::string_view /*path*/) {}
  // A file the run could not use, and why ("not a regular file", ...); told
  // once per file. Optional.
  virtual void fileRejected(std::string_view /*path*/, std::string_view /*reason*/) {}
  // A file met in a folder walk and left out, which is no failure of the
  // run (a pack that holds no logs), and why. Optional.
  virtual void passedOver(std::string_view /*path*/, std::string_view /*reason*/) {}
  // A folder walked without its sub-folders holds no log itself, but `count`
  // of them lie in its sub-folders. Optional.
  virtual void logsInSubfolders(std::string_view /*folder*/, size_t /*count*/) {}
};

// A front end that shows nothing: for runs without a window, and a base for
// front ends that show only part of a run.
class SilentFrontend : public RunFrontend {
public:
  void setTitle(std::string_view) override {}
  void setProgress(unsigned) override {}
  void setStatusText(std::string_view) override {}
  void showReadyFiles(const std::vector<std::string>&) override {}
  void setDumpEnabled(bool) override {}
  void clearLog() override {}
  void warnUnsupportedExtension(std::string_view, std::string_view) override {}
};

}  // namespace tonecap
