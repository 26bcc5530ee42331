#include "preview/level.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "fm/family.hpp"

namespace tonecap {

FmPatch carriersAtFullLevel(const FmPatch& patch) {
  const FamilyTraits& t = traits(patch.family);
  const uint8_t carriers = t.carriers(patch);
  unsigned loudest = t.levelMax;
  for (unsigned s = 0; s < patch.ops && s < 4; ++s)
    if (carriers >> s & 1) loudest = std::min<unsigned>(loudest, patch.op[s].tl);
  FmPatch out = patch;
  for (unsigned s = 0; s < patch.ops && s < 4; ++s)
    if (carriers >> s & 1) out.op[s].tl = static_cast<uint8_t>(patch.op[s].tl - loudest);
  return out;
}

CapturedPatch atHearingLevel(const CapturedPatch& captured) {
  CapturedPatch heard = captured;
  heard.patch = carriersAtFullLevel(captured.patch);
  if (captured.patch.family == Family::OPLL) heard.volume = 0;
  return heard;
}

FmPatch carriersAttenuated(const FmPatch& patch, unsigned steps) {
  const FamilyTraits& t = traits(patch.family);
  const uint8_t carriers = t.carriers(patch);
  FmPatch out = patch;
  for (unsigned s = 0; s < patch.ops && s < 4; ++s)
    if (carriers >> s & 1) out.op[s].tl = static_cast<uint8_t>(std::min<unsigned>(patch.op[s].tl + steps, t.levelMax));
  return out;
}

unsigned velocitySteps(uint8_t velocity) {
  if (velocity >= 127) return 0;
  if (velocity == 0) return 127;
  const double db = 40.0 * std::log10(127.0 / velocity);
  return static_cast<unsigned>(std::lround(db / 0.75));
}

int peakOf(std::span<const int16_t> samples) {
  int peak = 0;
  for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

double hearingGain(int peak) {
  if (peak <= 0) return 1.0;
  const double target = 32767.0 * std::pow(10.0, kHearingPeakDb / 20.0);
  return std::min(target / peak, std::pow(10.0, kMaxHearingGainDb / 20.0));
}

void applyGain(std::span<int16_t> samples, double gain) {
  for (int16_t& s : samples)
    s = static_cast<int16_t>(std::clamp(std::lround(s * gain), -32768L, 32767L));
}

}  // namespace tonecap
