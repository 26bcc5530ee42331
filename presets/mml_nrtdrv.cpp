// NRTDRV voice definitions (X1 turbo): "@n {" or "@"name" {" ... "}", the
// numbers pan alg fb op-mask, then 4 operator rows of 11 (ar dr sr rr sl tl
// ks mul dt1 dt2 ame; OP1-OP4 = M1, C1, M2, C2). ';' starts a comment.
#include "presets/mml_block.hpp"
#include "presets/mml_scan.hpp"
#include "presets/read_bytes.hpp"
#include "presets/readers_mml.hpp"

namespace tonecap {
namespace {

constexpr OpField kFields[] = {OpField::AR, OpField::DR, OpField::SR, OpField::RR,  OpField::SL, OpField::TL,
                               OpField::KS, OpField::ML, OpField::DT, OpField::DT2, OpField::AM};
constexpr size_t kNumbers = 4 + 4 * 11;

}  // namespace

ReadResult readNrtdrvMml(std::span<const uint8_t> bytes) {
  const std::string text = textAsUtf8(bytes);
  std::string clean = text;
  bool quoted = false;
  for (size_t i = 0; i < clean.size(); ++i) {
    if (clean[i] == '\n') quoted = false;
    if (clean[i] == '"') quoted = !quoted;
    if (clean[i] == ';' && !quoted)
      for (; i < clean.size() && clean[i] != '\n'; ++i) clean[i] = ' ';
  }
  ReadResult r;
  uint32_t named = 0;
  for (const VoiceBlock& b : voiceBlocks(clean, {}, false)) {
    const std::string voice = b.quoted ? "@\"" + b.label + "\"" : "@" + b.label;
    const std::optional<std::vector<int>> numbers = blockNumbers(b, voice, kNumbers, r.notes);
    if (!numbers) continue;
    const std::vector<int>& n = *numbers;
    ReadEntry e;
    std::string why = fillPatch(e.patch, Family::OPM, kFields, n, 4, n[1], n[2]);
    if (why.empty() && !b.quoted && b.label.size() > 5) why = "voice number too long";
    if (!why.empty()) {
      r.notes.push_back(definitionNote(b.line, voice, why));
      continue;
    }
    if (n[3] != 15) r.notes.push_back(definitionNote(b.line, voice, "operator mask " + std::to_string(n[3]) + " not kept"));
    // A named voice takes its place in the text as its number.
    e.entry = b.quoted ? named : static_cast<uint32_t>(std::stoul(b.label));
    ++named;
    e.name = b.quoted ? b.label : std::string();
    r.entries.push_back(std::move(e));
  }
  return r;
}

}  // namespace tonecap
