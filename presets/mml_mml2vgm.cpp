// mml2vgm voice definitions (.gwi): lines that begin with '@ (other lines
// are comments). "'@ N n "name"" opens an OPN voice, "'@ M n "name"" an
// OPM voice; the next '@ lines hold 4 operator rows of 11 numbers (OPN: ar
// dr sr rr sl tl ks ml dt am ssgeg; OPM: ar dr sr rr sl tl ks ml dt1 dt2
// ame; chip operators 1-4, OPM M1 C1 M2 C2), then al and fb. '$' starts a
// hex number. The other voice types (OPL, OPLL, PSG, wave tables) are not
// read here.
#include "presets/mml_scan.hpp"
#include "presets/read_bytes.hpp"
#include "presets/readers_mml.hpp"

namespace tonecap {
namespace {

constexpr OpField kOpnFields[] = {OpField::AR, OpField::DR, OpField::SR, OpField::RR, OpField::SL, OpField::TL,
                                  OpField::KS, OpField::ML, OpField::DT, OpField::AM, OpField::SSG};
constexpr OpField kOpmFields[] = {OpField::AR, OpField::DR, OpField::SR, OpField::RR, OpField::SL, OpField::TL,
                                  OpField::KS, OpField::ML, OpField::DT, OpField::DT2, OpField::AM};
constexpr size_t kNumbers = 4 * 11 + 2;

// True when `line` begins with '@; `rest` is then the text after it.
bool voiceLine(std::string_view line, std::string_view& rest) {
  if (line.size() < 2 || line[0] != '\'' || line[1] != '@') return false;
  rest = trimmed(line.substr(2));
  return true;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

ReadResult readMml2vgmGwi(std::span<const uint8_t> bytes) {
  const std::string text = textAsUtf8(bytes);
  const std::vector<TextLine> lines = splitLines(text);
  ReadResult r;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view rest;
    if (!voiceLine(lines[i].text, rest) || rest.empty() || !isLetter(rest[0])) continue;
    size_t k = 0;
    while (k < rest.size() && isLetter(rest[k])) ++k;
    const std::string_view type = rest.substr(0, k);
    if (type != "N" && type != "n" && type != "M" && type != "m") continue;
    const bool opm = type == "M" || type == "m";
    std::string_view after = rest.substr(k);
    std::string name;
    if (const size_t q = after.find('"'); q != std::string_view::npos) {
      const size_t q2 = after.find('"', q + 1);
      name = std::string(after.substr(q + 1, q2 == std::string_view::npos ? std::string_view::npos : q2 - q - 1));
      after = after.substr(0, q);
    }
    std::vector<int> head;
    collectNumbers(after, head, true);
    const std::string voice = head.empty() ? "@" : voiceLabel(head[0]);
    std::vector<int> n(head.size() > 1 ? head.begin() + 1 : head.end(), head.end());
    size_t j = i + 1;
    for (std::string_view body; n.size() < kNumbers && j < lines.size(); ++j) {
      if (!voiceLine(lines[j].text, body)) continue;
      if (!body.empty() && isLetter(body[0])) break;  // the next definition
      collectNumbers(body, n, true);
    }
    if (head.empty() || n.size() != kNumbers) {
      r.notes.push_back(definitionNote(lines[i].number, voice,
                                       "has " + std::to_string(n.size()) + " numbers, a voice " + std::to_string(kNumbers)));
      continue;
    }
    ReadEntry e;
    std::string why =
        fillPatch(e.patch, opm ? Family::OPM : Family::OPN, opm ? kOpmFields : kOpnFields, n, 0, n[44], n[45]);
    if (why.empty() && (head[0] < 0 || head[0] > 255)) why = "voice number outside 0-255";
    if (!why.empty()) {
      r.notes.push_back(definitionNote(lines[i].number, voice, why));
      continue;
    }
    e.entry = static_cast<uint32_t>(head[0]);
    e.name = name;
    r.entries.push_back(std::move(e));
    i = j - 1;
  }
  return r;
}

}  // namespace tonecap
