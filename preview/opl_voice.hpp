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

// A voice on its own instance of the emulator: renders it, and tells when
// the release has died away. The family's voice writes the registers and
// says when it keys on (started) and off (released).
class Opl3EmulatorVoice : public Voice {
public:
  void render(int16_t* stereo, size_t frames) override;
  // Released and silent for a tenth of a second, or released ten seconds
  // ago (a release rate of 0 never ends); never started.
  bool finished() const override;

  unsigned sampleRate() const { return sampleRate_; }

protected:
  explicit Opl3EmulatorVoice(unsigned sampleRate);
  ~Opl3EmulatorVoice() override;
  Opl3EmulatorVoice(const Opl3EmulatorVoice&) = delete;
  Opl3EmulatorVoice& operator=(const Opl3EmulatorVoice&) = delete;

  void started() { started_ = true, released_ = false, sinceRelease_ = quiet_ = 0; }
  void released() { released_ = true; }
  bool playing() const { return started_ && !released_; }

  std::unique_ptr<Copl> opl_;

private:
  unsigned sampleRate_;
  bool started_ = false, released_ = false;
  uint64_t sinceRelease_ = 0, quiet_ = 0;  // frames
};

class OplVoice final : public Opl3EmulatorVoice {
public:
  explicit OplVoice(const FmPatch& patch, unsigned sampleRate = kVoiceRate);

  // Velocity takes level off the carriers (velocitySteps); a voice started
  // again is keyed anew from where its envelope stands.
  void start(uint8_t midiKey, uint8_t velocity) override;
  void release() override;

private:
  FmPatch patch_;
  uint8_t block_ = 0;
  uint16_t fnum_ = 0;
};

}  // namespace tonecap
