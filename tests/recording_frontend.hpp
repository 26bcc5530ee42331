#pragma once
// A front end that records everything an input run shows.
#include <string>
#include <vector>

#include "batch/frontend.hpp"

namespace tonecap::test {

struct RecordingFrontend : RunFrontend {
  std::string title = "(unset)";
  std::vector<unsigned> progress;
  std::vector<std::string> statusTexts;
  std::vector<std::string> rows;
  int rowUpdates = 0;
  bool dumpEnabled = true;
  int logClears = 0;
  std::vector<std::string> warnings;  // "title|text"
  std::vector<std::pair<size_t, std::vector<ChipId>>> leftOut;  // file index, chips
  std::vector<std::string> rejected;  // "path|reason"
  std::vector<std::string> logsBelow;  // "folder|count"

  void setTitle(std::string_view t) override { title = t; }
  void setProgress(unsigned p) override { progress.push_back(p); }
  void setStatusText(std::string_view t) override { statusTexts.emplace_back(t); }
  void showReadyFiles(const std::vector<std::string>& files) override {
    rows = files;
    ++rowUpdates;
  }
  void setDumpEnabled(bool e) override { dumpEnabled = e; }
  void clearLog() override { ++logClears; }
  void warnUnsupportedExtension(std::string_view t, std::string_view text) override {
    warnings.push_back(std::string(t) + "|" + std::string(text));
  }
  void fileLeftChipsOut(std::string_view, size_t index, const std::vector<ChipId>& chips) override {
    leftOut.emplace_back(index, chips);
  }
  void fileRejected(std::string_view path, std::string_view reason) override {
    rejected.push_back(std::string(path) + "|" + std::string(reason));
  }
  void logsInSubfolders(std::string_view folder, size_t count) override {
    logsBelow.push_back(std::string(folder) + "|" + std::to_string(count));
  }
  std::string status() const { return statusTexts.empty() ? "" : statusTexts.back(); }
};

}  // namespace tonecap::test
