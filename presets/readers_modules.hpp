#pragma once
// The FM instruments of tracker modules: Furnace (.fur) and DefleMask
// (.dmf), zlib-packed or not, and BambooTracker (.btm). Only the instruments are read; the song is
// skipped as far as the instruments need.
#include <cstdint>
#include <span>

#include "presets/reader.hpp"

namespace tonecap {

// "-Furnace module-" at byte 0 (a packed module is told by its extension).
bool sniffFurnaceModule(std::span<const uint8_t> head);
ReadResult readFurnaceModule(std::span<const uint8_t> bytes);

// ".DelekDefleMask." at byte 0 (packed: by its extension).
bool sniffDefleMaskModule(std::span<const uint8_t> head);
ReadResult readDefleMaskModule(std::span<const uint8_t> bytes);

// "BambooTrackerMod" at byte 0: a BambooTracker module's FM instruments
// (their envelopes and LFOs; sequences are not played).
bool sniffBambooModule(std::span<const uint8_t> head);
ReadResult readBambooModule(std::span<const uint8_t> bytes);

}  // namespace tonecap
