#pragma once
// The OPL voice: a note of an OPL patch on AdPlug's Nuked OPL3 emulator, a
// YMF262 in OPL3 mode, written to directly as the sound is asked for, so a
// key-off sounds from the next frame rendered.
//
// The patch is set up as the note log does it (gen::oplPatchWrites): a
// two-operator patch on channel 0, a four-operator one on channels 0 and 3,
// a drum in the rhythm mode on channels 6-8. The waveforms are the ones the
// patch's chip played, and the YMF262 plays them all. The chip-wide tremolo
// and vibrato depths (0xBD bits 7-6) are no patch field: the voice keeps the
// chip's reset values, 1 dB and 7 cents.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "preview/voice.hpp"

class Copl;

namespace tonecap {

class OplVoice final : public Voice {
public:
  explicit OplVoice(const FmPatch& patch, unsigned sampleRate = kVoiceRate);
  ~OplVoice() override;
  OplVoice(const OplVoice&) = delete;
  OplVoice& operator=(const OplVoice&) = delete;

  // Velocity takes level off the carriers (velocitySteps); a voice started
  // again is keyed anew from where its envelope stands.
  void start(uint8_t midiKey, uint8_t velocity) override;
  void release() override;
  void render(int16_t* stereo, size_t frames) override;
  // Released and silent for a tenth of a second, or released ten seconds
  // ago (a release rate of 0 never ends); never started.
  bool finished() const override;

private:
  std::unique_ptr<Copl> opl_;
  FmPatch patch_;
  unsigned sampleRate_;
  uint8_t block_ = 0;
  uint16_t fnum_ = 0;
  bool started_ = false, released_ = false;
  uint64_t sinceRelease_ = 0, quiet_ = 0;  // frames
};

}  // namespace tonecap
