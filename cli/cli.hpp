#pragma once
// tonecap-cli: one input run over the paths given, then one dump.
#include <ostream>

namespace tonecap::cli {

// Exit status: 0 when every file was walked and every write succeeded, 1 when
// something failed, 2 for bad usage. The log goes to standard output through
// `print`; warnings, errors and the progress bar go to `err`.
int run(int argc, const char* const* argv, std::ostream& err, bool errIsTerminal);

}  // namespace tonecap::cli
