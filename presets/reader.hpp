#pragma once
// The instrument readers: banks, instrument files, the voice tables of
// driver songs, MML voice definitions and the FM instruments of tracker
// modules, each turned into named patches.
//
// A reader takes the whole file's bytes and trusts none of its sizes or
// counts: every length is checked against what is there, and a file that
// lies is refused with the reason ("entry 12 runs past the end of the
// file"). A reader never throws on bad input.
//
// The table of readers (`inputFormats()`, presets/reader.cpp) is the one
// list: detection, the command line's and the window's file filters, and
// the report's format names come from it. A format is told by its content
// where it has a signature (`sniff`), else by its extension.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fm/patch.hpp"

namespace tonecap {

// One instrument as a file holds it.
struct ReadEntry {
  FmPatch patch;
  std::string name;          // UTF-8 (Shift-JIS and code-page names converted), may be empty
  uint32_t entry = 0;        // its place in the file, counted from 0 (a bank's program number, a voice number)
  bool drum = false;         // a percussion entry (a bank's drum program, a rhythm voice)
  uint8_t fixedNote = 0;     // the MIDI note a drum or fixed-pitch entry always sounds; 0: none
  int8_t noteOffset = 0;     // semitones added to the played note, where the format holds one
  uint8_t volume = 0;        // OPLL: the channel volume the entry is played at (0 loudest)
  OpmLfo lfo{};              // OPM: the LFO and noise registers, where the format holds them
  std::optional<ChipType> chip;  // the chip the format names for it (a WOPN bank's YM2608, a DMP's system)
};

// What a reader made of a file. `error` empty: the file was read; entries
// may still be empty (an empty bank). `error` set: the file was refused,
// with the reason, and `entries` is empty. `notes` says per entry what was
// left out or could not be taken ("entry 3: 4-op OPL entry skipped").
struct ReadResult {
  std::vector<ReadEntry> entries;
  std::string error;
  std::vector<std::string> notes;
  std::string detail;  // what the log says of the file after the format's label: "v2, YM2608", may be empty
  bool ok() const { return error.empty(); }
};

using ReadBytes = ReadResult (*)(std::span<const uint8_t> bytes);

struct InputFormat {
  std::string_view key;                       // "wopn": the report's name of the format
  std::string_view label;                     // "WOPN bank"
  std::span<const std::string_view> extensions;  // ".wopn", lower case
  // True when the bytes (the whole file) carry the format's signature;
  // nullptr for a format told by its extension alone.
  bool (*sniff)(std::span<const uint8_t> bytes);
  ReadBytes read;
};

// "@12": the name MML gives voice 12, for voices stored without a name.
// Built by appending: GCC 12 warns falsely (-Wrestrict) on "@" + string.
inline std::string voiceLabel(long long number) {
  std::string label(1, '@');
  label += std::to_string(number);
  return label;
}

// Every reader.
std::span<const InputFormat> inputFormats();
// The reader of a key ("wopn"), any letter case; nullptr when there is none.
const InputFormat* findInputFormat(std::string_view key);
// The reader for a file: by signature first, then by extension (any letter
// case); nullptr when no reader takes it. A file named like one format
// that carries another's signature goes to the other.
const InputFormat* detectInputFormat(std::string_view fileName, std::span<const uint8_t> bytes);
// The reader a file name alone points to (its extension, any letter case);
// nullptr when none lists it. The folder walk and the packs choose the
// files they read by it.
const InputFormat* inputFormatByName(std::string_view fileName);
// Reads a file's bytes with the reader detection chooses; refused with
// "not an instrument file" when there is none.
ReadResult readInstrumentBytes(std::string_view fileName, std::span<const uint8_t> bytes,
                               const InputFormat** format = nullptr);

}  // namespace tonecap
