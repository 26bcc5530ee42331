// tonecap-adplug: plays one AdLib music file with AdPlug and answers with its
// register writes (adlib/adlib_protocol.hpp). Run by the tool, not by hand:
// the request comes on standard input, the answer goes to standard output.
//
// Its own limits, so that a damaged file cannot take the machine with it:
//
//   address space  1 GiB (not under AddressSanitizer, which reserves far
//                  more): a loader that sizes a buffer from a damaged count
//                  fails its allocation and the file is refused
//   CPU time       5 s, then SIGXCPU; 6 s, SIGKILL. Every song of the OPL
//                  test corpus plays in under 60 ms, 30 minutes of song
//                  included. Well below the tool's wall-clock time-out, so
//                  that a player caught in a loop is told as such even on a
//                  machine busy enough to give the helper a quarter of a core.
//   core files     none; files written: none (size limit 0)
//   open files     64 (a song and its companion files)
//
// Exit status: 0 with an answer (played or refused), 2 for a request it
// cannot read, 3 when the answer could not be written.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "adlib/adlib_protocol.hpp"
#include "adlib/helper/play.hpp"
#include "util/helper_side.hpp"

using namespace tonecap;
using namespace tonecap::adlib;

int main() {
  helper::limitSelf({.cpuSeconds = 5, .cpuKillSeconds = 6, .openFiles = 64});

  // Some AdPlug players print to standard output: the answer keeps a
  // descriptor of its own and standard output goes to standard error.
  const int answer = ::dup(STDOUT_FILENO);
  if (answer < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 3;

  const std::vector<uint8_t> request = helper::readRequest(kAdlibMaxPath + 16);
  const std::optional<std::string> path = decodeAdlibRequest(request);
  if (!path) {
    helper::writeAll(answer, encodeAdlibRefusal("tonecap-adplug cannot read the request (another protocol version?)"));
    _exit(2);
  }

  const AdlibResult result = playAdlibFile(*path);
  const bool sent = helper::writeAll(answer, result.ok() ? encodeAdlibAnswer(*result.song) : encodeAdlibRefusal(result.error));
  // No exit handlers: AdPlug's static players need no tearing down, and a
  // sanitizer build would otherwise report the library's own leaks here as
  // the helper's exit status.
  std::fflush(stdout);
  _exit(sent ? 0 : 3);
}
