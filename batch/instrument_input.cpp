/*
 * Turns the entries a reader found into records shaped like captured patches, then joins them with
 * the patches captured from logs. instrumentFile builds the records, asking defaultChip for a chip
 * where an entry names none. mergedInstruments passes both sources through capture() of one new
 * list, so the order of those calls sets the result.
 */
#include "batch/instrument_input.hpp"

namespace tonecap {

ChipId defaultChip(const FmPatch& patch) {
  switch (patch.family) {
    case Family::OPN: return {ChipType::YM2612, 0};
    case Family::OPM: return {ChipType::YM2151, 0};
    case Family::OPL: return {patch.ops == 4 ? ChipType::YMF262 : ChipType::YM3812, 0};
    case Family::OPLL: return {ChipType::YM2413, 0};
  }
  return {};
}

InstrumentFile instrumentFile(const InputFormat& format, const ReadResult& read, uint32_t fileId) {
  InstrumentFile file{fileId, format.key, format.label, {}};
  file.entries.reserve(read.entries.size());
  for (const ReadEntry& e : read.entries) {
    InputEntry in;
    in.record.patch = e.patch;
    in.record.chip = e.chip ? ChipId{*e.chip, 0} : defaultChip(e.patch);
    in.record.fileId = fileId;
    in.record.volume = e.volume;
    in.record.lfo = e.lfo;
    // A drum's note stands where a capture keeps the note it was met at:
    // the OPL formats write it as the drum's note.
    in.record.noteLow = in.record.noteHigh = e.drum ? e.fixedNote : 0;
    in.entry = e.entry;
    in.name = e.name;
    in.drum = e.drum;
    in.fixedNote = e.fixedNote;
    in.noteOffset = e.noteOffset;
    file.entries.push_back(std::move(in));
  }
  return file;
}

InstrumentList mergedInstruments(const InstrumentList& logs, const std::vector<InstrumentFile>& files) {
  InstrumentList merged;
  size_t next = 0;
  const auto& items = logs.items();
  // Both inputs must ascend by file id. With logs from files 0 and 2 and a bank as file 1, the
  // capture order is 0, 1, 2.
  for (const InstrumentFile& f : files) {
    while (next < items.size() && items[next].fileId < f.fileId) merged.capture(items[next++]);
    for (const InputEntry& e : f.entries) merged.capture(e.record);
  }
  while (next < items.size()) merged.capture(items[next++]);
  return merged;
}

}  // namespace tonecap
