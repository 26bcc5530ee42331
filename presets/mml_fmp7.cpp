// FMP7 voice definitions: lines that begin with '@ (other lines are
// comments). "'@ FA n" opens an OPN voice, "'@ FC n" an OPM voice; the next
// '@ lines hold 4 operator rows (ar dr sr rr sl tl ks ml dt [dt2] am; chip
// operators 1-4, OPM M1 C1 M2 C2), then al and fb. The comment line right
// above the opening line names the voice.
#include "presets/mml_scan.hpp"
#include "presets/read_bytes.hpp"
#include "presets/readers_mml.hpp"

namespace tonecap {
namespace {

constexpr OpField kOpnFields[] = {OpField::AR, OpField::DR, OpField::SR, OpField::RR, OpField::SL,
                                  OpField::TL, OpField::KS, OpField::ML, OpField::DT, OpField::AM};
constexpr OpField kOpmFields[] = {OpField::AR, OpField::DR, OpField::SR, OpField::RR, OpField::SL, OpField::TL,
                                  OpField::KS, OpField::ML, OpField::DT, OpField::DT2, OpField::AM};

// True when `line` begins with '@; `rest` is then the text after it.
bool voiceLine(std::string_view line, std::string_view& rest) {
  line = trimmed(line);
  if (line.size() < 2 || line[0] != '\'' || line[1] != '@') return false;
  rest = trimmed(line.substr(2));
  return true;
}

}  // namespace

ReadResult readFmp7Mml(std::span<const uint8_t> bytes) {
  const std::string text = textAsUtf8(bytes);
  const std::vector<TextLine> lines = splitLines(text);
  ReadResult r;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view rest;
    if (!voiceLine(lines[i].text, rest) || rest.size() < 2 || (rest[0] != 'F' && rest[0] != 'f')) continue;
    const char form = static_cast<char>(rest[1] | 0x20);
    if (form != 'a' && form != 'c') continue;  // other voice forms (SSG, PCM) are not FM voices here
    const bool opm = form == 'c';
    std::vector<int> head;
    collectNumbers(rest.substr(2), head);
    const std::string voice = head.empty() ? "@" : voiceLabel(head[0]);
    const std::span<const OpField> fields = opm ? std::span<const OpField>(kOpmFields) : kOpnFields;
    const size_t want = 4 * fields.size() + 2;
    std::vector<int> n;
    size_t j = i + 1;
    for (std::string_view body; n.size() < want && j < lines.size(); ++j) {
      if (!voiceLine(lines[j].text, body)) continue;
      if (!body.empty() && (body[0] == 'F' || body[0] == 'f')) break;  // the next voice
      collectNumbers(body, n);
    }
    if (head.size() != 1 || n.size() != want) {
      r.notes.push_back(definitionNote(lines[i].number, voice,
                                       "has " + std::to_string(n.size()) + " numbers, a voice " + std::to_string(want)));
      continue;
    }
    ReadEntry e;
    std::string why = fillPatch(e.patch, opm ? Family::OPM : Family::OPN, fields, n, 0, n[want - 2], n[want - 1]);
    if (why.empty() && (head[0] < 0 || head[0] > 255)) why = "voice number outside 0-255";
    if (!why.empty()) {
      r.notes.push_back(definitionNote(lines[i].number, voice, why));
      continue;
    }
    e.entry = static_cast<uint32_t>(head[0]);
    if (i > 0 && !voiceLine(lines[i - 1].text, rest)) {
      const std::string_view above = trimmed(lines[i - 1].text);
      if (!above.empty() && above[0] != '\'') e.name = std::string(above);
    }
    r.entries.push_back(std::move(e));
    i = j - 1;
  }
  return r;
}

}  // namespace tonecap
