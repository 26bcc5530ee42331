#pragma once
// The settings block: which formats a dump writes, how instruments are
// compared, whether the window's runs search sub-folders, how banks are
// split and the dialect Copy writes. Lives in memory only; every start
// begins with these defaults.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "fm/chip.hpp"
#include "presets/format.hpp"
#include "presets/presets.hpp"

namespace tonecap {

// How a dump splits its banks: one for the whole run (named by the time),
// one per source file, or one per GD3 game title (files without one: per
// folder).
enum class BankPer : uint8_t { Run, Song, Game };

struct BankPerChoice {
  BankPer value;
  std::string_view key;    // the command line's and the preferences' word
  std::string_view label;  // what the window shows
};
inline constexpr std::array<BankPerChoice, 3> kBankPerChoices = {{
    {BankPer::Run, "run", "One bank for the run"},
    {BankPer::Song, "song", "One bank per song"},
    {BankPer::Game, "game", "One bank per game"},
}};

// The choice named `key` in any letter case, or null.
inline const BankPerChoice* findBankPer(std::string_view key) {
  for (const BankPerChoice& c : kBankPerChoices)
    if (c.key.size() == key.size() && std::equal(key.begin(), key.end(), c.key.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        }))
      return &c;
  return nullptr;
}

inline const BankPerChoice& bankPerChoice(BankPer value) { return kBankPerChoices[static_cast<size_t>(value)]; }

struct Settings {
  // VGI, TFI, TYI, EIF, DMP, Y12 on; GYB off; OPM on (it matters only when
  // an OPM chip is chosen); FUI, OPNI, WOPN, BTI off.
  FormatFlags formatFlags = defaultFormatFlags();
  unsigned dmpVersion = 7;           // 7 or 11: the DMP layout written
  bool extendedComparison = false;   // also tell apart LFO variants
  ChipSelection chips = ChipSelection::every();  // which chips are captured: every FM chip a log uses
  BankPer bankPer = BankPer::Run;    // how the banks are split
  bool includeSubfolders = true;     // the window's runs walk folders with their sub-folders (the -r of the command line)
  std::string textDialect = "mml2vgm";  // what Copy writes masters as (presets/text.hpp)
};

}  // namespace tonecap
