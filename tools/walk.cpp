// Walks every file named on the command line through the VGM reader and
// prints the log, then the number of captured instruments.
#include <cstdio>
#include <string>

#include "util/console.hpp"
#include "vgm/processor.hpp"

int main(int argc, char** argv) {
  tonecap::Processor p;
  for (int i = 1; i < argc; ++i) {
    std::string path = argv[i];
    p.files.push_back(path);
    p.ym2612.reset();
    tonecap::print("OK: Processing '" + path + "' (");
    p.load(path);
    tonecap::print(")\n");
    ++p.fileCounter;
  }
  tonecap::print(std::to_string(p.ym2612.instruments().size()) + " instrument(s) captured from " +
                 std::to_string(p.files.size()) + " file(s)\n");
  return 0;
}
