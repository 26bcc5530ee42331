// tonecap-cli: the headless front end, for archives and scripts.
#include <iostream>
#include <unistd.h>

#include "cli/cli.hpp"

int main(int argc, char** argv) {
  return tonecap::cli::run(argc, argv, std::cerr, ::isatty(STDERR_FILENO) != 0);
}
