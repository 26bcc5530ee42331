#pragma once
// The hearing level of previews: a patch played as loud as its timbre
// allows, then its sound brought to a peak near -6 dBFS.
//
//   1. the carriers' total levels are lowered together (the family table's
//      carriers() and levelMax) until the loudest carrier is at tl 0, so
//      the balance of the carriers and every modulator stay as they were;
//   2. the rendered note is scaled so that its peak is -6 dBFS, by at most
//      +40 dB (a silent patch stays silent).
//
// "Level as in the song" plays the patch as captured, unscaled.
#include <cstdint>
#include <span>

#include "fm/patch.hpp"

namespace tonecap {

enum class PreviewLevel : uint8_t { Song, Normal };

inline constexpr double kHearingPeakDb = -6.0;
inline constexpr double kMaxHearingGainDb = 40.0;

// Step 1: the carriers' tl lowered by the loudest carrier's.
FmPatch carriersAtFullLevel(const FmPatch& patch);
// Step 1 for a capture of any family: its patch's carriers at full level,
// an OPLL channel at volume 0 (its carrier's level). The window's notes and
// the --wav notes are both played from it.
CapturedPatch atHearingLevel(const CapturedPatch& captured);
// The carriers' tl raised by `steps` (quieter), each at most levelMax.
FmPatch carriersAttenuated(const FmPatch& patch, unsigned steps);
// The tl steps (0.75 dB each) a MIDI velocity takes off the carriers:
// 40 log10(127 / velocity) dB, the usual velocity curve; 0 at 127.
unsigned velocitySteps(uint8_t velocity);

// The largest magnitude of the samples.
int peakOf(std::span<const int16_t> samples);
// Step 2: the gain that brings `peak` to kHearingPeakDb, at most
// kMaxHearingGainDb; 1 for silence.
double hearingGain(int peak);
// Multiplies the samples by `gain`, rounded to nearest and held to 16 bits.
void applyGain(std::span<int16_t> samples, double gain);

}  // namespace tonecap
