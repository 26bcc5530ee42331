// OPM and the vopm text dialect: the VOPM voice text (VOPM's bank file,
// "MiOPMdrv sound bank"), as VOPM and the trackers that import its banks
// read it. The .opm file is one voice, number 0, under VOPM's header
// comment; the dialect writes the voice block alone, numbered 1-127 (VOPM's
// banks hold 128), since BambooTracker's VOPM paste reads every digit of
// the text (the operator labels' digits included, the header's would be
// too many) and takes an OPN master as readily as an OPM one.
//
//   @:0 <name>
//   LFO: LFRQ AMD PMD WF NFRQ
//   CH: PAN FL CON AMS PMS SLOT NE
//   M1: AR D1R D2R RR D1L TL KS MUL DT1 DT2 AMS-EN
//   C1: ...
//   M2: ...
//   C2: ...
//
// PAN 64 is both outputs; SLOT 120 keys all four operators; AMS-EN is 0 or
// 128. Operator lines go in the format's order M1, C1, M2, C2, which are
// op[0], op[2], op[1], op[3] of the record (slot order M1, M2, C1, C2).
#include <cstdio>
#include <string>

#include "presets/presets.hpp"
#include "presets/text.hpp"

namespace tonecap {

std::string vopmVoice(const CapturedPatch& captured, unsigned number, std::string_view name) {
  const FmPatch& p = captured.patch;
  const OpmLfo& lfo = captured.lfo;
  // The name stands to the end of its line: no line break may enter it.
  std::string cleanName(name);
  for (char& c : cleanName)
    if (c == '\n' || c == '\r') c = ' ';
  std::string text = "@:" + std::to_string(number) + " " + cleanName + "\n";
  char line[96];
  std::snprintf(line, sizeof line, "LFO:%4u%4u%4u%4u%4u\n", lfo.lfrq, lfo.amd, lfo.pmd, lfo.wf, lfo.nfrq);
  text += line;
  std::snprintf(line, sizeof line, "CH:%4u%4u%4u%4u%4u%4u%4u\n", 64u, unsigned{p.fb}, unsigned{p.alg}, unsigned{p.ams},
                unsigned{p.fms}, 120u, unsigned{lfo.ne});
  text += line;
  static constexpr struct {
    const char* label;
    unsigned slot;
  } kOrder[] = {{"M1", 0}, {"C1", 2}, {"M2", 1}, {"C2", 3}};
  for (const auto& [label, slot] : kOrder) {
    const FmOperator& o = p.op[slot];
    std::snprintf(line, sizeof line, "%s:%4u%4u%4u%4u%4u%4u%4u%4u%4u%4u%4u\n", label, unsigned{o.ar}, unsigned{o.d1r},
                  unsigned{o.d2r}, unsigned{o.rr}, unsigned{o.d1l}, unsigned{o.tl}, unsigned{o.rs}, unsigned{o.mul},
                  unsigned{o.dt}, unsigned{o.dt2}, o.am ? 128u : 0u);
    text += line;
  }
  return text;
}

std::vector<uint8_t> opmBytes(const CapturedPatch& captured, std::string_view name) {
  const std::string text = "//MiOPMdrv sound bank Paramer Ver2002.04.22\n"
                           "//LFO: LFRQ AMD PMD WF NFRQ\n"
                           "//@:[Num] [Name]\n"
                           "//CH: PAN\tFL CON AMS PMS SLOT NE\n"
                           "//[OPname]: AR D1R D2R RR D1L TL KS MUL DT1 DT2 AMS-EN\n\n" +
                           vopmVoice(captured, 0, name);
  return {text.begin(), text.end()};
}

namespace {
std::string vopmText(const CapturedPatch& c, const TextVoice& v) { return vopmVoice(c, v.number, plainName(v)); }
}  // namespace

const TextStyle kVopmText = {vopmText, 1, 127};

}  // namespace tonecap
