// MUCOM88 voice definitions in an MML source: "@n:{" opens a voice, '}'
// closes it; inside, fb and al, then 4 x 9 numbers (ar dr sr rr sl tl ks ml
// dt, chip operators 1-4) and the "name". Anything but a digit separates
// numbers; ';' starts a comment outside the quotes. mucomDotNET also takes
// the braceless form: an indented "@n" alone on its line (a comment after
// it names the voice), then the 38 numbers on the lines below.
#include "presets/mml_scan.hpp"
#include "presets/read_bytes.hpp"
#include "presets/readers_mml.hpp"

namespace tonecap {
namespace {

constexpr OpField kMucomFields[] = {OpField::AR, OpField::DR, OpField::SR, OpField::RR, OpField::SL,
                                    OpField::TL, OpField::KS, OpField::ML, OpField::DT};
constexpr size_t kMucomNumbers = 2 + 4 * std::size(kMucomFields);

std::string_view withoutComment(std::string_view s) {
  bool quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') quoted = !quoted;
    if (s[i] == ';' && !quoted) return s.substr(0, i);
  }
  return s;
}

}  // namespace

ReadResult readMucomMml(std::span<const uint8_t> bytes) {
  const std::string text = textAsUtf8(bytes);
  const std::vector<TextLine> lines = splitLines(text);
  ReadResult r;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = trimmed(withoutComment(lines[i].text));
    if (line.size() < 2 || line[0] != '@' || !(line[1] >= '0' && line[1] <= '9')) continue;
    size_t k = 1;
    int number = 0;
    while (k < line.size() && line[k] >= '0' && line[k] <= '9' && number < 100000) number = number * 10 + (line[k++] - '0');
    while (k < line.size() && line[k] == ' ') ++k;
    const std::string voice = voiceLabel(number);
    std::string body, name;
    size_t j = i;
    if (k == line.size() && lines[i].text[0] != '@') {
      // Braceless: the numbers below, as long as lines hold numbers only.
      if (const size_t semi = lines[i].text.find(';'); semi != std::string_view::npos)
        name = std::string(trimmed(lines[i].text.substr(semi + 1)));
      std::vector<int> probe;
      while (j + 1 < lines.size() && probe.size() < kMucomNumbers) {
        const std::string_view next = trimmed(withoutComment(lines[j + 1].text));
        if (next.empty() || next.find_first_not_of("0123456789, \t") != std::string_view::npos) break;
        collectNumbers(next, probe);
        body += std::string(next) + "\n";
        ++j;
      }
    } else {
      if (k >= line.size() || line[k] != ':') continue;
      const size_t brace = line.find('{', k);
      if (brace == std::string_view::npos) continue;
      // The body, to the closing brace.
      body = std::string(line.substr(brace + 1));
      while (body.find('}') == std::string::npos && ++j < lines.size() && j < i + 16) {
        body += '\n';
        body += withoutComment(lines[j].text);
      }
      const size_t close = body.find('}');
      if (close == std::string::npos) {
        r.notes.push_back(definitionNote(lines[i].number, voice, "no closing '}'"));
        continue;
      }
      body.resize(close);
    }
    if (const size_t q = body.find('"'); q != std::string::npos) {
      const size_t q2 = body.find('"', q + 1);
      name = body.substr(q + 1, q2 == std::string::npos ? std::string::npos : q2 - q - 1);
      body.erase(q);
    }
    std::vector<int> n;
    collectNumbers(body, n);
    // Every non-digit separates: a '-' is not a sign here.
    for (int& v : n) v = v < 0 ? -v : v;
    if (n.size() != kMucomNumbers) {
      r.notes.push_back(definitionNote(lines[i].number, voice,
                                       "has " + std::to_string(n.size()) + " numbers, a voice " +
                                           std::to_string(kMucomNumbers)));
      i = j;
      continue;
    }
    ReadEntry e;
    const std::string why = fillPatch(e.patch, Family::OPN, kMucomFields, n, 2, n[1], n[0]);
    if (!why.empty()) {
      r.notes.push_back(definitionNote(lines[i].number, voice, why));
      i = j;
      continue;
    }
    e.entry = static_cast<uint32_t>(number);
    e.name = name;
    r.entries.push_back(std::move(e));
    i = j;
  }
  return r;
}

}  // namespace tonecap
