// FMP7 (FMP7 MML manual, "FM voice definition (OPNA)" and "(OPM)"): a voice
// in lines that begin with '@; a line that does not begin with ' is a
// comment, and a line break separates numbers as a comma does.
//
//   name
//   '@ FA 1                                    OPN (OPNA form)
//   '@ ar, dr, sr, rr, sl, tl, ks, ml, dt, am  operator 1
//   ...                                        operators 2, 3, 4
//   '@ al, fb
//
//   '@ FC 1                                    OPM form: dt2 after dt
//   '@ ar, dr, sr, rr, sl, tl, ks, ml, dt, dt2, am
//
// The lines are the chip's operators 1, 2, 3, 4 (OPM: M1, C1, M2, C2); ar dr
// sr 0-31, rr sl 0-15, tl 0-127, ks 0-3, ml 0-15, dt 0-7, dt2 0-3, am 0-1,
// al fb 0-7; voices 0-255. The LFO sensitivities are part commands, not
// voice fields; there is no SSG-EG, so masters that use it are left out.
// The name line is plain (presets/text.hpp): BambooTracker's FMP7 paste
// reads every digit of the text.
#include <cstdio>

#include "presets/text.hpp"

namespace tonecap {
namespace {

std::string fmp7Voice(const CapturedPatch& c, const TextVoice& v) {
  const FmPatch& p = c.patch;
  const bool opm = p.family == Family::OPM;
  char line[96];
  std::string text = plainName(v) + "\n";
  std::snprintf(line, sizeof line, "'@ %s %03u\n", opm ? "FC" : "FA", v.number);
  text += line;
  for (unsigned slot : kOperatorSlots) {
    const FmOperator& o = p.op[slot];
    std::snprintf(line, sizeof line, "'@ %03u,%03u,%03u,%03u,%03u,%03u,%03u,%03u,%03u,", unsigned{o.ar},
                  unsigned{o.d1r}, unsigned{o.d2r}, unsigned{o.rr}, unsigned{o.d1l}, unsigned{o.tl}, unsigned{o.rs},
                  unsigned{o.mul}, unsigned{o.dt});
    text += line;
    if (opm) {
      std::snprintf(line, sizeof line, "%03u,", unsigned{o.dt2});
      text += line;
    }
    std::snprintf(line, sizeof line, "%03u\n", unsigned{o.am});
    text += line;
  }
  std::snprintf(line, sizeof line, "'@ %03u,%03u\n", unsigned{p.alg}, unsigned{p.fb});
  return text + line;
}

}  // namespace

const TextStyle kFmp7Text = {fmp7Voice, 1, 255};

}  // namespace tonecap
