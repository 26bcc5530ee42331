#pragma once
// What the MML voice readers share: a source's lines, the numbers of a
// definition, and the operator fields the dialects name.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fm/patch.hpp"
#include "presets/reader.hpp"

namespace tonecap {

struct TextLine {
  unsigned number;        // counted from 1
  std::string_view text;  // without the line break
};

// The lines of a text (LF, CR LF or CR breaks); views into `text`.
std::vector<TextLine> splitLines(std::string_view text);

// `s` without the leading and trailing blanks.
std::string_view trimmed(std::string_view s);

// Appends the integers of `s`: decimal digits, a '-' right before them
// makes them negative; with `hex`, '$' starts a hexadecimal number. Every
// other character separates.
void collectNumbers(std::string_view s, std::vector<int>& out, bool hex = false);

// An operator field as the dialects name it, with its range.
enum class OpField : uint8_t { AR, DR, SR, RR, SL, TL, KS, ML, DT, DT2, AM, SSG };

// Fills `o` from `values`, one per field; the error names the field that
// is out of its range ("tl 200 is outside 0-127"), empty when all fit. DT
// takes the register's code 0-7 or a signed step -3..-1.
std::string fillOperator(FmOperator& o, std::span<const OpField> fields, std::span<const int> values);

// A 4-operator patch of `family` from four operator rows in the chip's
// order 1, 2, 3, 4 (OPM: M1, C1, M2, C2), each `fields.size()` values of
// `values` starting at `first`; alg and fb checked 0-7.
std::string fillPatch(FmPatch& p, Family family, std::span<const OpField> fields, std::span<const int> values,
                      size_t first, int alg, int fb);

// "line 12: @3: <why>": how a definition that does not parse is named.
std::string definitionNote(unsigned line, std::string_view voice, std::string_view why);

}  // namespace tonecap
