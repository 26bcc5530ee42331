// mml2vgm (kuma4649; mml2vgm_MMLCommandMemo.txt, "voice definition", and
// its reader clsVgm.cs): a voice in lines that begin with '@; other lines
// are comments. Any non-digit separates numbers, '$' starts a hex byte, and
// a "quoted" text on a definition line names the voice.
//
//   '@ N 001 "name"                                OPN (pattern 2)
//      AR  DR  SR  RR  SL  TL  KS  ML  DT  AM SSGEG
//   '@ 031 001 001 001 005 026 000 001 002 000 000  operator 1
//   ...                                            operators 2, 3, 4
//      AL  FB
//   '@ 004 005
//
//   '@ M 001 "name"                                OPM (pattern 3): AR DR SR
//   '@ 031 ...                                     RR SL TL KS ML DT1 DT2 AME
//
// The reader writes operator line k to the chip's operator k (OPM: M1, C1,
// M2, C2), each field masked to its register bits; ar dr sr 0-31, rr sl
// 0-15, tl 0-127, ks 0-3, ml 0-15, dt 0-7, dt2 0-3, am 0-1, ssgeg 0-15, al fb
// 0-7; voices 0-255. The LFO sensitivities are part commands. Sources are
// read as UTF-8: the name keeps every character but quotes and line breaks.
#include <cstdio>

#include "presets/text.hpp"

namespace tonecap {
namespace {

std::string mml2vgmVoice(const CapturedPatch& c, const TextVoice& v) {
  const FmPatch& p = c.patch;
  const bool opm = p.family == Family::OPM;
  char line[96];
  std::snprintf(line, sizeof line, "'@ %c %03u \"", opm ? 'M' : 'N', v.number);
  std::string text = line + withoutChars(fullName(v), "\"") + "\"\n";
  text += opm ? "   AR  DR  SR  RR  SL  TL  KS  ML DT1 DT2 AME\n" : "   AR  DR  SR  RR  SL  TL  KS  ML  DT  AM SSGEG\n";
  for (unsigned slot : kOperatorSlots) {
    const FmOperator& o = p.op[slot];
    std::snprintf(line, sizeof line, "'@ %03u %03u %03u %03u %03u %03u %03u %03u %03u %03u %03u\n", unsigned{o.ar},
                  unsigned{o.d1r}, unsigned{o.d2r}, unsigned{o.rr}, unsigned{o.d1l}, unsigned{o.tl}, unsigned{o.rs},
                  unsigned{o.mul}, unsigned{o.dt}, opm ? unsigned{o.dt2} : unsigned{o.am},
                  opm ? unsigned{o.am} : unsigned{o.ssg_eg});
    text += line;
  }
  std::snprintf(line, sizeof line, "   AL  FB\n'@ %03u %03u\n", unsigned{p.alg}, unsigned{p.fb});
  return text + line;
}

}  // namespace

const TextStyle kMml2vgmText = {mml2vgmVoice, 0, 255};

}  // namespace tonecap
