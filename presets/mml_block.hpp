#pragma once
// The brace-delimited voice blocks of the MXDRV and NRTDRV sources.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonecap {

struct VoiceBlock {
  unsigned line = 0;     // the line of its '@', from 1
  std::string label;     // what follows '@': the number's digits, or the quoted name
  bool quoted = false;   // the label was a "quoted" name
  std::string body;      // the text between the braces
  std::string comment;   // the comment right before the '@' (MXDRV's name), trimmed
  bool closed = true;    // false: no '}' before the end of the text
};

// Every "@label [=] {body}" of a text whose comments are already blanked
// out (`clean` and `text` the same length, comments spaces in `clean`);
// `comments` lists each comment's end offset and its inner text.
struct Comment {
  size_t end;
  std::string text;
};
std::vector<VoiceBlock> voiceBlocks(std::string_view clean, const std::vector<Comment>& comments, bool equalsSign);

// The `want` numbers of a block's body; nothing when it has no closing '}'
// or holds another count, which a note on `voice` then tells.
std::optional<std::vector<int>> blockNumbers(const VoiceBlock& b, std::string_view voice, size_t want,
                                             std::vector<std::string>& notes);

}  // namespace tonecap
