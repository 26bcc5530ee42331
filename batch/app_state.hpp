#pragma once
// The application object: the name, the settings block, where dumps write,
// and everything an input run builds. One lives for the whole process; the
// desktop window works on it, and shows its input runs.
#include <string>
#include <vector>

#include "batch/frontend.hpp"
#include "batch/run.hpp"
#include "batch/settings.hpp"

namespace tonecap {

class AppState {
public:
  std::string name = "Tonecap";
  Settings settings;
  std::string outputFolder;  // where dumps write; empty = beside each source (the window's --out-dir)
  RunState run;
  std::string packHelper;  // the pack helper of the window's runs; empty: the one beside the program

  AppState() = default;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // The front end that shows input runs; runs without one show nothing.
  void setFrontend(RunFrontend* frontend) { frontend_ = frontend; }
  RunFrontend* frontend() const { return frontend_; }

private:
  RunFrontend* frontend_ = nullptr;
};

// The command-line arguments (program name excluded) that name an existing
// folder or an existing entry that is not a folder, unchanged and in order.
// There are no options: an argument starting with "-" is a path like any other.
std::vector<std::string> selectInputs(const std::vector<std::string>& args);

}  // namespace tonecap
