// Plain hex for any other program: the 42 bytes of the master's .tfi file
// (presets/tfi.cpp), two hex digits each, for pasting into a hex editor or
// a tool that takes register-style bytes.
//
//   ; 1 name
//   04 05                              alg fb
//   01 05 1A 00 1F 01 01 01 05 00      mul dt+3 tl rs ar d1r d2r rr d1l ssg_eg
//   ...                                operators 1, 3, 2, 4 (slot order)
//
// ';' lines are comments; every other byte is data. TFI holds no AM enable
// and no LFO sensitivities, and OPM voices do not fit it.
#include <cstdio>

#include "presets/presets.hpp"
#include "presets/text.hpp"

namespace tonecap {
namespace {

std::string tfiHexVoice(const CapturedPatch& c, const TextVoice& v) {
  const std::vector<uint8_t> b = tfiBytes(c.patch);
  std::string text = "; " + std::to_string(v.number) + " " + withoutChars(fullName(v), "") + "\n";
  char hex[4];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(hex, sizeof hex, "%02X", b[i]);
    text += hex;
    // alg and fb on the first line, then one operator a line.
    text += (i == 1 || (i > 1 && (i - 1) % 10 == 0)) ? "\n" : " ";
  }
  return text;
}

}  // namespace

const TextStyle kTfiHexText = {tfiHexVoice, 1, 255};

}  // namespace tonecap
