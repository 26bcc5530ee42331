// NRTDRV (the X1 turbo driver's manual, "OPM voice definition"): an OPM
// voice, named.
//
//   @"name" {
//    0, 4, 5, 15                                   PAN ALG FB OP
//    31, 1, 1, 1, 5, 26, 0, 1, 2, 0, 0             OP1: AR DR SR RR SL TL KS
//    ...                                           OP2-OP4  MUL DT1 DT2 AME
//   }
//
// The voice is a number or a "quoted" name (letter case ignored), and a
// line break must follow it; commas, spaces or tabs separate numbers, ';'
// starts a comment. PAN 0 keeps the part's panning; OP 15 keys all four
// operators. The operator lines are the chip's OP1-OP4 (M1, C1, M2, C2); ar
// dr sr 0-31, rr sl 0-15, tl 0-127, ks 0-3, mul 0-15, dt1 0-7, dt2 0-3, ame
// 0-1, alg fb 0-7.
//
// The voice is named, not numbered: BambooTracker's NRTDRV paste takes the
// four numbers before the operators as PAN ALG FB OP, and a number after @
// would be a fifth. The plain name (presets/text.hpp) spells the group in
// letters, so every voice of a text has a name of its own. The OPM has no
// SSG-EG: OPN masters that use it are left out.
#include <cstdio>

#include "presets/text.hpp"

namespace tonecap {
namespace {

std::string nrtdrvVoice(const CapturedPatch& c, const TextVoice& v) {
  const FmPatch& p = c.patch;
  char line[96];
  std::string text = "@\"" + plainName(v) + "\" {\n";
  std::snprintf(line, sizeof line, "  0, %u, %u, 15\n", unsigned{p.alg}, unsigned{p.fb});
  text += line;
  for (unsigned slot : kOperatorSlots) {
    const FmOperator& o = p.op[slot];
    std::snprintf(line, sizeof line, " %2u, %2u, %2u, %2u, %2u, %3u, %u, %2u, %u, %u, %u\n", unsigned{o.ar},
                  unsigned{o.d1r}, unsigned{o.d2r}, unsigned{o.rr}, unsigned{o.d1l}, unsigned{o.tl}, unsigned{o.rs},
                  unsigned{o.mul}, unsigned{o.dt}, unsigned{o.dt2}, unsigned{o.am});
    text += line;
  }
  return text + "}\n";
}

}  // namespace

const TextStyle kNrtdrvText = {nrtdrvVoice, 1, 255};

}  // namespace tonecap
