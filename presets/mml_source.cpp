// Every dialect is written as .mml: the source is tried in each and the
// dialect that reads the most voices wins. A dialect reads only its own
// definition forms, so the others find none, or fewer.
#include "presets/readers_mml.hpp"

namespace tonecap {

ReadResult readOpm(std::span<const uint8_t> bytes);  // VOPM text: presets/opm.cpp

ReadResult readMmlSource(std::span<const uint8_t> bytes) {
  constexpr ReadBytes kDialects[] = {readPmdMml,   readMucomMml,  readFmp7Mml, readMml2vgmGwi,
                                     readMxdrvMml, readNrtdrvMml, readOpm};
  // More voices; among as many, fewer faults; with no voice anywhere, the
  // dialect that met the definitions it could not parse says the most.
  const auto better = [](const ReadResult& a, const ReadResult& b) {
    if (a.entries.size() != b.entries.size()) return a.entries.size() > b.entries.size();
    return a.entries.empty() ? a.notes.size() > b.notes.size() : a.notes.size() < b.notes.size();
  };
  ReadResult best = kDialects[0](bytes);
  for (size_t i = 1; i < std::size(kDialects); ++i) {
    ReadResult r = kDialects[i](bytes);
    if (better(r, best)) best = std::move(r);
  }
  return best;
}

}  // namespace tonecap
