#pragma once
// Collects everything the program prints while it lives.
#include <string>
#include <vector>

#include "util/console.hpp"

namespace tonecap::test {

class LogCapture {
public:
  LogCapture()
      : guard_([this](std::string_view m) {
          messages.emplace_back(m);
          text += m;
        }) {}
  std::string text;                   // all messages joined
  std::vector<std::string> messages;  // one entry per print call

private:
  PrintSinkGuard guard_;
};

}  // namespace tonecap::test
