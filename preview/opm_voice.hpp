#pragma once
// The OPM voice: a note of an OPM patch on the project's own YM2151 engine
// (synth/opm.hpp), written to directly as the sound is asked for, so a
// key-off sounds from the next frame rendered (after the few chip samples
// the resampler holds).
//
// The patch plays on the channel its note log uses (preview/note.hpp
// opmNoteChannel), with the chip's LFO and noise as given; a patch heard
// from the keyboard has no captured LFO, so its LFO stays at rest (no AM,
// no PM) and it has no noise.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "preview/voice.hpp"

namespace tonecap {
namespace synth {
class SynthStream;
}

class OpmVoice final : public Voice {
public:
  explicit OpmVoice(const FmPatch& patch, const OpmLfo& lfo = {}, ChipType chip = ChipType::YM2151,
                    unsigned sampleRate = kVoiceRate);
  ~OpmVoice() override;

  // Velocity takes level off the carriers (velocitySteps); a voice started
  // again is keyed anew from where its envelope stands.
  void start(uint8_t midiKey, uint8_t velocity) override;
  void release() override;
  void render(int16_t* stereo, size_t frames) override;
  // Released and died away (every envelope past its quiet level), or
  // released ten seconds ago; never started.
  bool finished() const override;

private:
  FmPatch patch_;
  OpmLfo lfo_;
  unsigned channel_;
  unsigned sampleRate_;
  std::unique_ptr<synth::SynthStream> stream_;
  bool started_ = false, released_ = false;
  uint64_t sinceRelease_ = 0;  // frames
};

// One note of an OPM capture (its patch, chip and LFO) as its note log
// plays it on the engine: every write at the chip sample of its 44.1 kHz
// tick. Empty, with why in `error`, for a rate it cannot play.
std::optional<Pcm> renderOpmNote(const CapturedPatch& captured, const NoteOptions& options,
                                 std::string* error = nullptr);

}  // namespace tonecap
