// MUCOM88 (MUCOM88 reference manual, "FM voice definition"; the layout its
// compiler prints a voice in): an OPN voice in the MML source.
//
//   @1:{
//   fb, al
//   ar, dr, sr, rr, sl, tl, ks, ml, dt          operator 1
//   ...                                         operators 2, 3
//   ar, dr, sr, rr, sl, tl, ks, ml, dt,"name"}  operator 4, the name
//
// Anything but a digit separates numbers; feedback comes before the
// algorithm. The lines are the chip's operators 1, 2, 3, 4; ar dr sr 0-31,
// rr sl 0-15, tl 0-127, ks 0-3, ml 0-15, dt 0-7, fb al 0-7; voices 1-255.
// The name is at most six printable ASCII characters.
//
// A voice holds no AM enable, no SSG-EG and no LFO sensitivities (the H
// command and the ySE register write set those from the part): masters
// that use SSG-EG are left out, and OPM voices are not written.
#include <cstdio>

#include "presets/text.hpp"

namespace tonecap {
namespace {

std::string mucomVoice(const CapturedPatch& c, const TextVoice& v) {
  const FmPatch& p = c.patch;
  char line[96];
  std::snprintf(line, sizeof line, "  @%u:{\n  %u, %u\n", v.number, unsigned{p.fb}, unsigned{p.alg});
  std::string text = line;
  for (unsigned i = 0; i < 4; ++i) {
    const FmOperator& o = p.op[kOperatorSlots[i]];
    std::snprintf(line, sizeof line, "  %02u, %02u, %02u, %02u, %02u, %03u, %u, %02u, %u", unsigned{o.ar},
                  unsigned{o.d1r}, unsigned{o.d2r}, unsigned{o.rr}, unsigned{o.d1l}, unsigned{o.tl}, unsigned{o.rs},
                  unsigned{o.mul}, unsigned{o.dt});
    text += line;
    text += i < 3 ? "\n" : ",\"" + plainName(v, 6) + "\"}\n";
  }
  return text;
}

}  // namespace

const TextStyle kMucom88Text = {mucomVoice, 1, 255};

}  // namespace tonecap
