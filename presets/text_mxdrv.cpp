// MXDRV (the X68000 driver's MDX source, as its compilers read it): an OPM
// voice.
//
//   /* name */
//   @1={
//    031,001,001,001,005,026,000,001,002,000,000   M1: AR D1R D2R RR D1L TL
//    ...                                            C1, M2, C2  KS MUL DT1 DT2 AMS-EN
//    004,005,015                                   CON FL, the slot mask
//   }
//
// Commas or spaces separate numbers; /* */ holds comments. The operator
// lines are M1, C1, M2, C2 (the compiler stores them in register order M1,
// M2, C1, C2); ar d1r d2r 0-31, rr d1l 0-15, tl 0-127, ks 0-3, mul 0-15, dt1
// 0-7, dt2 0-3, ams-en 0-1, con fl 0-7, mask 0-15 (15: all four operators);
// voices 0-255. The LFO sensitivities are part commands. The OPM has no
// SSG-EG: OPN masters that use it are left out. The name is plain
// (presets/text.hpp): Shift-JIS sources, and BambooTracker's MXDRV paste
// reads every digit of the text.
#include <cstdio>

#include "presets/text.hpp"

namespace tonecap {
namespace {

std::string mxdrvVoice(const CapturedPatch& c, const TextVoice& v) {
  const FmPatch& p = c.patch;
  char line[96];
  std::string text = "/* " + plainName(v) + " */\n";
  std::snprintf(line, sizeof line, "@%u={\n", v.number);
  text += line;
  for (unsigned slot : kOperatorSlots) {
    const FmOperator& o = p.op[slot];
    std::snprintf(line, sizeof line, " %03u,%03u,%03u,%03u,%03u,%03u,%03u,%03u,%03u,%03u,%03u\n", unsigned{o.ar},
                  unsigned{o.d1r}, unsigned{o.d2r}, unsigned{o.rr}, unsigned{o.d1l}, unsigned{o.tl}, unsigned{o.rs},
                  unsigned{o.mul}, unsigned{o.dt}, unsigned{o.dt2}, unsigned{o.am});
    text += line;
  }
  std::snprintf(line, sizeof line, " %03u,%03u,015\n}\n", unsigned{p.alg}, unsigned{p.fb});
  return text + line;
}

}  // namespace

const TextStyle kMxdrvText = {mxdrvVoice, 1, 255};

}  // namespace tonecap
