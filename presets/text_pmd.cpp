// PMD (Professional Music Driver, M.Kajihara; PMDMML.MAN, "FM voice
// definition"): an OPN voice in the MML source.
//
//   ; nm alg fbl
//   @001 004 005 = name
//   ; ar  dr  sr  rr  sl  tl  ks  ml  dt ams
//    031 001 001 001 005 026 000 001 002 000     operator 1
//    ...                                         operators 2, 3, 4
//
// Numbers are separated by spaces or commas, leading zeros allowed; "= name"
// names the voice to the end of its line; ';' starts a comment. The four
// lines are the chip's operators 1, 2, 3, 4. ams is the operator's AM
// enable (0-1); ar dr sr 0-31, rr sl 0-15, tl 0-127, ks 0-3, ml 0-15, dt 0-7
// (the register's code), alg fb 0-7; voices 0-255.
//
// A PC-98 voice has no SSG-EG, no DT2 and no LFO sensitivities: the
// driver's SE and H commands set those from the part, so masters that use
// SSG-EG are left out, and OPM voices (which need the #DT2Flag header that
// changes every voice of the source) are not written. The sources are
// Shift-JIS and BambooTracker reads every digit as a value: the name is
// plain (presets/text.hpp).
#include <cstdio>

#include "presets/text.hpp"

namespace tonecap {
namespace {

std::string pmdVoice(const CapturedPatch& c, const TextVoice& v) {
  const FmPatch& p = c.patch;
  char line[96];
  std::string text = "; nm alg fbl\n";
  std::snprintf(line, sizeof line, "@%03u %03u %03u = ", v.number, unsigned{p.alg}, unsigned{p.fb});
  text += line + plainName(v) + "\n; ar  dr  sr  rr  sl  tl  ks  ml  dt ams\n";
  for (unsigned slot : kOperatorSlots) {
    const FmOperator& o = p.op[slot];
    std::snprintf(line, sizeof line, " %03u %03u %03u %03u %03u %03u %03u %03u %03u %03u\n", unsigned{o.ar},
                  unsigned{o.d1r}, unsigned{o.d2r}, unsigned{o.rr}, unsigned{o.d1l}, unsigned{o.tl}, unsigned{o.rs},
                  unsigned{o.mul}, unsigned{o.dt}, unsigned{o.am});
    text += line;
  }
  return text;
}

}  // namespace

const TextStyle kPmdText = {pmdVoice, 1, 255};

}  // namespace tonecap
