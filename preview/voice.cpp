#include "preview/voice.hpp"

#include <cmath>

#include "fm/family.hpp"
#include "preview/envelope.hpp"
#include "preview/level.hpp"
#include "preview/opn_voice.hpp"

namespace tonecap {
namespace {

template <typename V>
std::unique_ptr<Voice> make(const FmPatch& patch) {
  return std::make_unique<V>(patch);
}

}  // namespace

const VoiceFamily& voiceFamily(Family family) {
  // carrierPeak: one carrier at tl 0 as libgme renders it (bench/voice_bench
  // measures it; the voice tests hold the estimate to it).
  static const VoiceFamily kOpn{Family::OPN, ChipType::YM2612, make<OpnVoice>, 8165.0, {}};
  static const VoiceFamily kOpm{Family::OPM, ChipType::YM2151, nullptr, 0.0,
                                "OPM instruments cannot be played: the emulator has no YM2151."};
  switch (family) {
    case Family::OPN: return kOpn;
    case Family::OPM: return kOpm;
  }
  return kOpm;
}

std::unique_ptr<Voice> makeVoice(const FmPatch& patch) {
  const VoiceFamily& row = voiceFamily(patch.family);
  return row.make ? row.make(patch) : nullptr;
}

double estimatedHearingGain(const FmPatch& patch, uint8_t key) {
  const VoiceFamily& row = voiceFamily(patch.family);
  const uint8_t carriers = traits(patch.family).carriers(patch);
  // The peak comes before the key-off: nothing after it is stepped.
  const EnvelopeTiming timing = envelopeTiming(row.chip, key, 1000, 1000);
  double sum = 0;
  for (unsigned s = 0; s < patch.ops && s < 4; ++s) {
    if (!(carriers >> s & 1)) continue;
    const std::vector<EnvelopePoint> curve = operatorEnvelope(patch.family, patch.op[s], timing);
    // A family without an envelope model: the carrier's level alone.
    sum += curve.empty() ? attenuationLevel(patch.op[s].tl * 8u) : envelopePeak(curve);
  }
  return hearingGain(static_cast<int>(std::lround(sum * row.carrierPeak)));
}

}  // namespace tonecap
