#include "preview/voice.hpp"

#include <algorithm>
#include <cmath>

#include "fm/family.hpp"
#include "preview/envelope.hpp"
#include "preview/level.hpp"
#include "preview/opl_voice.hpp"
#include "preview/opll_voice.hpp"
#include "preview/opm_voice.hpp"
#include "preview/opn_voice.hpp"
#include "preview/render.hpp"
#include "synth/chip_synth.hpp"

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
  // One carrier at tl 0 on the project's YM2151 engine: 8168, less what
  // the DAC's cut and the resampler's ripple take.
  static const VoiceFamily kOpm{Family::OPM, ChipType::YM2151, make<OpmVoice>, 8168.0, {}};
  // One carrier at tl 0 on AdPlug's Nuked OPL3, whose channels peak alike
  // in OPL2 and OPL3 mode. The OPLL voice plays on it too, its carrier at
  // the channel's full volume.
  static const VoiceFamily kOpl{Family::OPL, ChipType::YMF262, make<OplVoice>, 4084.0, {}};
  static const VoiceFamily kOpll{Family::OPLL, ChipType::YM2413, make<OpllVoice>, 4084.0, {}};
  switch (family) {
    case Family::OPN: return kOpn;
    case Family::OPM: return kOpm;
    case Family::OPL: return kOpl;
    case Family::OPLL: return kOpll;
  }
  return kOpm;
}

Pcm renderHeldNote(Voice& voice, const NoteOptions& options) {
  Pcm pcm;
  pcm.sampleRate = options.sampleRate;
  pcm.samples.resize(noteFrames(options) * 2);
  const double hold = std::max(0.0, options.holdSeconds) * options.sampleRate;
  const size_t held = std::min<size_t>(pcm.frames(), static_cast<size_t>(std::llround(hold)));
  voice.start(options.key, 127);
  voice.render(pcm.samples.data(), held);
  voice.release();
  voice.render(pcm.samples.data() + 2 * held, pcm.frames() - held);
  return pcm;
}

std::unique_ptr<Voice> makeVoice(const FmPatch& patch) {
  const VoiceFamily& row = voiceFamily(patch.family);
  return row.make ? row.make(patch) : nullptr;
}

std::unique_ptr<Voice> makeVoice(const CapturedPatch& captured) {
  if (captured.patch.family == Family::OPLL && canPlay(Family::OPLL))
    return std::make_unique<OpllVoice>(captured.patch, captured.volume);
  return makeVoice(captured.patch);
}

unsigned polyphony(const CapturedPatch& captured) {
  const FmPatch& patch = captured.patch;
  if (patch.rhythm != Rhythm::None) return 1;
  const ChipType chip = familyOf(captured.chip.type) == patch.family ? captured.chip.type : voiceFamily(patch.family).chip;
  const unsigned channels = traits(chip).channels;
  return patch.family == Family::OPL && patch.ops == 4 ? std::max(1u, channels / 3) : channels;
}

double estimatedHearingGain(const FmPatch& patch, uint8_t key) {
  const VoiceFamily& row = voiceFamily(patch.family);
  // The project's own engine renders a note in a few milliseconds: its
  // families' gain is the one the WAV file gets, from the note itself.
  if (synth::hasChipSynth(row.chip))
    if (const std::optional<Pcm> pcm = renderPreview(patch, NoteOptions{.key = key}))
      return hearingGain(peakOf(pcm->samples));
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
