/*
 * Cuts "@label {body}" voice blocks out of text whose comments are already blanked, then reads a
 * body as a fixed count of numbers. The scan checks only the form around the braces; the number
 * step takes one block and returns its values or adds a note. An unclosed block is still returned,
 * so the number step can report it.
 */
#include "presets/mml_block.hpp"

#include <algorithm>

#include "presets/mml_scan.hpp"

namespace tonecap {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::vector<VoiceBlock> voiceBlocks(std::string_view clean, const std::vector<Comment>& comments, bool equalsSign) {
  std::vector<VoiceBlock> blocks;
  // A candidate that fails a check is dropped without a note, and the search goes on right after
  // its '@'.
  for (size_t at = clean.find('@'); at != std::string_view::npos; at = clean.find('@', at + 1)) {
    VoiceBlock b;
    size_t k = at + 1;
    if (k < clean.size() && clean[k] == '"') {
      const size_t q = clean.find('"', k + 1);
      if (q == std::string_view::npos) continue;
      b.label = std::string(clean.substr(k + 1, q - k - 1));
      b.quoted = true;
      k = q + 1;
    } else {
      while (k < clean.size() && clean[k] >= '0' && clean[k] <= '9') b.label += clean[k++];
      if (b.label.empty()) continue;
    }
    while (k < clean.size() && blank(clean[k])) ++k;
    if (equalsSign) {
      if (k >= clean.size() || clean[k] != '=') continue;
      ++k;
      while (k < clean.size() && blank(clean[k])) ++k;
    }
    if (k >= clean.size() || clean[k] != '{') continue;
    b.line = static_cast<unsigned>(std::count(clean.begin(), clean.begin() + static_cast<ptrdiff_t>(at), '\n')) + 1;
    const size_t close = clean.find('}', k + 1);
    b.closed = close != std::string_view::npos;
    b.body = std::string(clean.substr(k + 1, b.closed ? close - k - 1 : std::string_view::npos));
    // The comment whose end only blanks part from the '@'.
    for (const Comment& c : comments) {
      // Relies on comments sorted by end offset; a later match overwrites an earlier one, so the
      // nearest wins.
      if (c.end > at) break;
      bool adjacent = true;
      for (size_t p = c.end; p < at; ++p) adjacent &= blank(clean[p]);
      if (adjacent) b.comment = std::string(trimmed(c.text));
    }
    const bool closed = b.closed;
    blocks.push_back(std::move(b));
    // No '}' is left in the text, so a later block would be unclosed too.
    if (!closed) break;
    // Resumes after the brace, so an '@' inside the body opens no block.
    at = close;
  }
  return blocks;
}

std::optional<std::vector<int>> blockNumbers(const VoiceBlock& b, std::string_view voice, size_t want,
                                             std::vector<std::string>& notes) {
  if (!b.closed) {
    notes.push_back(definitionNote(b.line, voice, "no closing '}'"));
    return std::nullopt;
  }
  std::vector<int> n;
  collectNumbers(b.body, n);
  if (n.size() != want) {
    notes.push_back(definitionNote(b.line, voice,
                                   "has " + std::to_string(n.size()) + " numbers, a voice " + std::to_string(want)));
    return std::nullopt;
  }
  return n;
}

}  // namespace tonecap
