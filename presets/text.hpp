#pragma once
// Instruments as text: the voice definitions that MML drivers read from
// their sources and that trackers take from the clipboard. Every dialect is
// a registry row of kind Text (presets/format.hpp) pointing at its style
// here; a user's dialect is a template (presets/text_template.hpp). Either
// becomes a TextDialect, and dialectText() writes the text of many masters.
//
// Operators are written in the chip's operator order 1, 2, 3, 4 (OPM: M1,
// C1, M2, C2), which is slot order 0, 2, 1, 3 of the patch record, unless a
// dialect says otherwise. Detune is the register's code, 0-7, everywhere.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fm/patch.hpp"
#include "presets/format.hpp"

namespace tonecap {

// Slots of the chip's operators 1-4 (OPM: M1, C1, M2, C2).
inline constexpr std::array<unsigned, 4> kOperatorSlots = {0, 2, 1, 3};

// What names one voice of a text: its number and where its name comes from.
struct TextVoice {
  unsigned number = 1;
  std::string_view stem;  // the source file's name, no folder, no extension
  std::string_view tag;   // the family's file-name tag: "" (OPN), "opm"
  int32_t group = 0;
};

// "song_12", "song_opm3": the master's instrument name, as its files are named.
std::string fullName(const TextVoice& v);
// The name for parsers that take every digit as a value and read Shift-JIS
// (BambooTracker's paste, the PC-98 and X68000 compilers): the stem's ASCII
// letters, '_' and '-', then "_", the tag and the group with each digit
// spelled as a letter (0 = A ... 9 = J), so that names stay apart; at most
// `maxLength` bytes, the stem cut first. "01 Título.vgm", group 12 -> "Ttulo_BC".
std::string plainName(const TextVoice& v, size_t maxLength = SIZE_MAX);
// `s` without the bytes in `drop` and without line breaks.
std::string withoutChars(std::string_view s, std::string_view drop);

// A built-in dialect's writer and voice numbers.
struct TextStyle {
  std::string (*write)(const CapturedPatch& p, const TextVoice& v);
  uint16_t firstVoice;  // the numbers a text gives its voices, in order
  uint16_t lastVoice;
};
extern const TextStyle kPmdText, kMucom88Text, kFmp7Text, kMml2vgmText, kMxdrvText, kNrtdrvText, kVopmText,
    kTfiHexText;

// The VOPM voice block ("@:n name" to the C2 line) that the vopm dialect and
// the .opm file share; `name` is written as given, line breaks made spaces.
std::string vopmVoice(const CapturedPatch& p, unsigned number, std::string_view name);

// A dialect as the front ends offer it: a built-in row or a user template.
struct TextDialect {
  std::string key;    // "pmd": the command line's and the Preferences' name
  std::string label;  // "PMD": the menus' name
  FamilySet families = 0;
  FieldSet stores = 0;
  uint16_t firstVoice = 1, lastVoice = 255;
  std::function<std::string(const CapturedPatch&, const TextVoice&)> write;
  bool builtin = false;
};

TextDialect builtinDialect(const FormatSpec& desc);
// Every built-in dialect, in registry order.
std::vector<TextDialect> builtinDialects();
// The dialect of `key` among `dialects`, any letter case; null when none.
const TextDialect* findDialect(std::span<const TextDialect> dialects, std::string_view key);

// Why a dialect leaves a master out ("PMD has no OPM voice", "MXDRV has no
// SSG-EG"); empty when it writes it.
std::string leftOutReason(const TextDialect& d, const FmPatch& p);

// One master to write: the patch, where its name comes from, and how the
// skip line names it (its base path).
struct TextEntry {
  const CapturedPatch* patch = nullptr;
  std::string stem;
  int32_t group = 0;
  std::string label;
};

struct DialectText {
  std::string text;                  // the voices, one after another, a blank line between
  unsigned voices = 0;               // voices written
  std::vector<std::string> skipped;  // "SKIP: <label> (PMD has no OPM voice)\n", one per master left out
};

// The text of every entry the dialect can write, numbered from its first
// voice number in entry order; the others are named in `skipped`.
DialectText dialectText(const TextDialect& d, std::span<const TextEntry> entries);

}  // namespace tonecap
