#pragma once
// The voices that sound at once, summed into one stereo stream: one voice
// per held key (a key struck again starts a new note and releases the old),
// at most `polyphony` at once (the oldest released voice gives way first,
// then the oldest held one), each scaled by its own gain. Sums past -6 dBFS
// are rounded off softly toward full scale rather than clipped.
//
// Every call takes the mixer's lock: the audio thread renders while the
// window starts and releases notes.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "preview/voice.hpp"

namespace tonecap {

class VoiceMixer {
public:
  explicit VoiceMixer(unsigned polyphony = 6) : polyphony_(polyphony ? polyphony : 1) {}

  void setPolyphony(unsigned polyphony);
  // Adds a started voice for `key` (any number naming the note: a MIDI
  // key, or a negative id for a sound that no key releases).
  void add(int key, std::unique_ptr<Voice> voice, double gain);
  // Releases the held voice of `key`, if any.
  void release(int key);
  void releaseAll();
  // Silences and drops every voice at once.
  void clear();

  // Mixes the next `frames` frames into `stereo` (written, not added) and
  // drops the voices that have finished.
  void render(int16_t* stereo, size_t frames);

  // Voices still sounding (held or releasing).
  size_t sounding() const;

private:
  struct Slot {
    int key;
    bool held;
    double gain;
    std::unique_ptr<Voice> voice;
  };
  mutable std::mutex lock_;
  unsigned polyphony_;
  std::vector<Slot> slots_;  // oldest first
  std::vector<int16_t> scratch_;
  std::vector<float> sum_;
};

// Rendered sound played once as a voice (a song excerpt): release() stops it.
class PcmVoice final : public Voice {
public:
  explicit PcmVoice(std::vector<int16_t> stereo) : samples_(std::move(stereo)) {}
  void start(uint8_t, uint8_t) override {}
  void release() override { at_ = samples_.size(); }
  void render(int16_t* stereo, size_t frames) override;
  bool finished() const override { return at_ >= samples_.size(); }

private:
  std::vector<int16_t> samples_;
  size_t at_ = 0;
};

// The mixer's soft limit: x (1 = full scale) passed as is up to 0.5, then
// bent toward 1 so that no sum clips.
float softLimit(float x);

}  // namespace tonecap
