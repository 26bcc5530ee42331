#pragma once
// Instrument files as inputs of a run: banks and instrument files that the
// readers (presets/reader.hpp) turn into named patches where logs are
// walked. Each entry is a record as a capture would make it, with where it
// came from (its file, its place in the file, its name) and no key-on: it
// was never played.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "capture/instrument_list.hpp"
#include "fm/patch.hpp"
#include "presets/reader.hpp"

namespace tonecap {

struct InputEntry {
  CapturedPatch record;  // the patch; fileId its file; the chip the file names, else its family's first
  uint32_t entry = 0;    // its place in the file
  std::string name;
  bool drum = false;
  uint8_t fixedNote = 0;
  int8_t noteOffset = 0;
};

struct InstrumentFile {
  uint32_t fileId = 0;        // its place in the run's file list
  std::string_view format;    // the reader's key ("wopn")
  std::string_view label;     // "WOPN bank"
  std::vector<InputEntry> entries;
};

// The chip a patch of a file that names none is for: the YM2612, the
// YM2151, the YM3812 (the YMF262 for four operators), the YM2413.
ChipId defaultChip(const FmPatch& patch);

// The records of what a reader read from file `fileId`, in the file's order.
InstrumentFile instrumentFile(const InputFormat& format, const ReadResult& read, uint32_t fileId);

// The run's captured list with every entry of the instrument files joined
// in file order, as if each had been captured where its file stands in the
// run: patches held already join that entry, the others are appended.
// `logs` is in capture order, which is file order.
InstrumentList mergedInstruments(const InstrumentList& logs, const std::vector<InstrumentFile>& files);

}  // namespace tonecap
