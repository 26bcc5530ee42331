// PMD voice definitions in an MML source (PMDMML.MAN, "FM voice
// definition"): a line that begins with '@' holds the voice number, alg, fb
// and, after '=', the name; 4 x 10 numbers follow, on that line or on the
// next ones (ar dr sr rr sl tl ks ml dt ams, chip operators 1-4). ';'
// starts a comment; a line that begins with any other character at its
// first column (a part, a '#' header) ends the definition.
//
// "#DT2Flag on" in the header adds dt2 after dt to every operator row (the
// X68000 driver's OPM voices); an OPN voice has no dt2, so a value other
// than 0 is named in the notes.
#include <utility>

#include "presets/mml_scan.hpp"
#include "presets/read_bytes.hpp"
#include "presets/readers_mml.hpp"

namespace tonecap {
namespace {

constexpr OpField kPmdFields[] = {OpField::AR, OpField::DR, OpField::SR, OpField::RR, OpField::SL,
                                  OpField::TL, OpField::KS, OpField::ML, OpField::DT, OpField::AM};
constexpr OpField kDt2Fields[] = {OpField::AR, OpField::DR, OpField::SR, OpField::RR, OpField::SL, OpField::TL,
                                  OpField::KS, OpField::ML, OpField::DT, OpField::DT2, OpField::AM};

// True when the source's header says "#DT2Flag on".
bool dt2Flag(const std::vector<TextLine>& lines) {
  for (const TextLine& l : lines) {
    if (l.text.size() < 8 || l.text[0] != '#') continue;
    std::string key;
    for (char c : l.text.substr(0, 8)) key += static_cast<char>(c | 0x20);
    if (key != "#dt2flag") continue;
    std::string value(trimmed(l.text.substr(8)));
    for (char& c : value) c = static_cast<char>(c | 0x20);
    return value.rfind("on", 0) == 0;
  }
  return false;
}

std::string_view withoutComment(std::string_view s) { return s.substr(0, s.find(';')); }

}  // namespace

ReadResult readPmdMml(std::span<const uint8_t> bytes) {
  const std::string text = textAsUtf8(bytes);
  const std::vector<TextLine> lines = splitLines(text);
  const bool dt2 = dt2Flag(lines);
  const std::span<const OpField> fields = dt2 ? std::span<const OpField>(kDt2Fields) : kPmdFields;
  const size_t want = 3 + 4 * fields.size();
  ReadResult r;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view head = withoutComment(lines[i].text);
    if (head.empty() || head[0] != '@' || head.size() < 2 || !(head[1] >= '0' && head[1] <= '9')) continue;
    const size_t eq = head.find('=');
    std::vector<int> n;
    collectNumbers(head.substr(1, eq == std::string_view::npos ? std::string_view::npos : eq - 1), n);
    // "= name", else a comment on the line ("; GUITAR").
    std::string name = eq == std::string_view::npos ? std::string() : std::string(trimmed(head.substr(eq + 1)));
    if (const size_t semi = lines[i].text.find(';'); name.empty() && semi != std::string_view::npos)
      name = std::string(trimmed(lines[i].text.substr(semi + 1)));
    const std::string voice = n.empty() ? "@" : voiceLabel(n[0]);
    size_t j = i + 1;
    for (; n.size() < want && j < lines.size(); ++j) {
      const std::string_view body = withoutComment(lines[j].text);
      if (!body.empty() && body[0] != ' ' && body[0] != '\t' && body[0] != ',') break;
      collectNumbers(body, n);
    }
    if (n.size() != want) {
      r.notes.push_back(definitionNote(lines[i].number, voice,
                                       "has " + std::to_string(n.size()) + " numbers, an OPN voice " +
                                           std::to_string(want)));
      continue;
    }
    ReadEntry e;
    const std::string why = fillPatch(e.patch, Family::OPN, fields, n, 3, n[1], n[2]);
    if (!why.empty() || n[0] < 0 || n[0] > 255) {
      r.notes.push_back(definitionNote(lines[i].number, voice, why.empty() ? "voice number outside 0-255" : why));
      continue;
    }
    bool droppedDt2 = false;
    for (FmOperator& o : e.patch.op) droppedDt2 |= std::exchange(o.dt2, uint8_t{0}) != 0;
    if (droppedDt2) r.notes.push_back(definitionNote(lines[i].number, voice, "dt2 left out (an OPN voice has none)"));
    e.entry = static_cast<uint32_t>(n[0]);
    e.name = name;
    r.entries.push_back(std::move(e));
    i = j - 1;
  }
  return r;
}

}  // namespace tonecap
