#pragma once
// A user's own text dialect: a small template file, offered beside the
// built-in dialects. Fields are named as the report names them (the family
// table's field lists), so one template serves every family whose fields it
// names.
//
//   # a comment
//   label = My driver          the menus' name (default: the file's name)
//   order = 1 2 3 4            the operators, by the chip's numbers (OPM:
//                              1 M1, 2 C1, 3 M2, 4 C2); default 1 2 3 4
//   voices = 1 255             the first and last voice number
//   [voice]
//   @{number} {alg} {fb} ; {name}
//   [operator]                 written once per operator, in `order`
//    {ar:2} {d1r:2} {d2r:2} {rr:2} {d1l:2} {tl:3} {rs} {mul:2} {dt} {am}
//   [end]                      optional: written after the operators
//
// A field is {name} or {name:format}: format "3" pads to three columns with
// spaces, "03" with zeros, "x" / "02x" / "02X" writes hex. {{ and }} are
// braces. Besides the family's fields: {number}, {name} (the master's name,
// "song_12"), {plain_name} (no digits, ASCII: presets/text.hpp) and, in
// [operator], {op} (the operator's number, 1-4). The file's key is its name
// without ".dialect", in lower case.
#include <string>
#include <string_view>
#include <vector>

#include "presets/text.hpp"

namespace tonecap {

struct TemplateResult {
  TextDialect dialect;  // valid when `error` is empty
  std::string error;    // "line 4: no family has a field 'tll'"
};

// The dialect a template's text describes, named `key`.
TemplateResult parseTextTemplate(std::string_view text, std::string_view key);

struct DialectFolder {
  std::vector<TextDialect> dialects;  // by file name
  std::vector<std::string> errors;    // "<path>: line 4: ...", one per file refused
};

// Every "*.dialect" file of `folder`; a missing folder has none.
DialectFolder loadDialectFolder(const std::string& folder);

// Where the user's dialects live: $XDG_CONFIG_HOME/Tonecap/dialects, or
// ~/.config/Tonecap/dialects (beside the window's Tonecap.conf).
std::string defaultDialectFolder();

}  // namespace tonecap
