// MXDRV voice definitions (the MDX compilers' sources, .mus/.mml):
// "@n={" ... "}" (blanks allowed around '='), 4 operator rows of 11 numbers
// (ar d1r d2r rr d1l tl ks mul dt1 dt2 ams-en; M1, C1, M2, C2), then con, fl
// and the slot mask. /* */ holds comments, as does // to the end of a line;
// a comment right before the '@' names the voice.
#include "presets/mml_block.hpp"
#include "presets/mml_scan.hpp"
#include "presets/read_bytes.hpp"
#include "presets/readers_mml.hpp"

namespace tonecap {
namespace {

constexpr OpField kFields[] = {OpField::AR, OpField::DR, OpField::SR, OpField::RR,  OpField::SL, OpField::TL,
                               OpField::KS, OpField::ML, OpField::DT, OpField::DT2, OpField::AM};
constexpr size_t kNumbers = 4 * 11 + 3;

}  // namespace

ReadResult readMxdrvMml(std::span<const uint8_t> bytes) {
  const std::string text = textAsUtf8(bytes);
  std::string clean = text;
  std::vector<Comment> comments;
  for (size_t i = 0; i + 1 < clean.size(); ++i) {
    size_t end = std::string::npos, inner = i + 2, innerEnd;
    if (clean[i] == '/' && clean[i + 1] == '*') {
      const size_t close = clean.find("*/", i + 2);
      innerEnd = close == std::string::npos ? clean.size() : close;
      end = close == std::string::npos ? clean.size() : close + 2;
    } else if (clean[i] == '/' && clean[i + 1] == '/') {
      end = innerEnd = std::min(clean.find('\n', i), clean.size());
    } else {
      continue;
    }
    comments.push_back({end, text.substr(inner, innerEnd - inner)});
    for (size_t k = i; k < end; ++k)
      if (clean[k] != '\n') clean[k] = ' ';
    i = end - 1;
  }
  ReadResult r;
  for (const VoiceBlock& b : voiceBlocks(clean, comments, true)) {
    const std::string voice = "@" + b.label;
    const std::optional<std::vector<int>> numbers = blockNumbers(b, voice, kNumbers, r.notes);
    if (!numbers) continue;
    const std::vector<int>& n = *numbers;
    ReadEntry e;
    std::string why = fillPatch(e.patch, Family::OPM, kFields, n, 0, n[44], n[45]);
    if (why.empty() && b.label.size() > 5) why = "voice number too long";
    if (!why.empty()) {
      r.notes.push_back(definitionNote(b.line, voice, why));
      continue;
    }
    if (n[46] != 15) r.notes.push_back(definitionNote(b.line, voice, "slot mask " + std::to_string(n[46]) + " not kept"));
    e.entry = static_cast<uint32_t>(std::stoul(b.label));
    e.name = b.comment;
    r.entries.push_back(std::move(e));
  }
  return r;
}

}  // namespace tonecap
