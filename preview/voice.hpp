#pragma once
// A playable note of a patch: the sound engine behind the preview keyboard,
// one class per family, made through the family's row of the voice table.
//
// A voice plays one note on one chip channel: start() keys it on, render()
// hands out its sound block by block as the audio output asks, release()
// keys it off at the next frame rendered, and finished() tells when the
// release has died away. The mixer (preview/mixer.hpp) sums voices, one per
// held key, up to the family's channel count.
//
// Adding a family: a class deriving from Voice, and its row in voiceFamily()
// (preview/voice.cpp): the chip it sounds like (its channel count is how
// many notes play at once), the factory, and the peak one carrier at full
// level renders (the hearing level's estimate divides by it). A family with
// no emulator has a row without a factory and says why.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "fm/chip.hpp"
#include "fm/patch.hpp"
#include "preview/note.hpp"

namespace tonecap {

// Every voice renders 16-bit stereo at this rate.
inline constexpr unsigned kVoiceRate = 44100;

class Voice {
public:
  virtual ~Voice() = default;

  // Keys the note on: MIDI key `midiKey` (60 middle C, 69 the A at 440 Hz),
  // `velocity` 1-127 taking level off the carriers only (127: the patch's own
  // level; preview/level.hpp velocitySteps). Called once, before render().
  virtual void start(uint8_t midiKey, uint8_t velocity) = 0;
  // Keys the note off: the release sounds from the next frame rendered, or
  // as close after it as the engine can (see the family's class). Later
  // calls do nothing.
  virtual void release() = 0;
  // Writes the next `frames` frames, left and right interleaved, at
  // kVoiceRate; silence once finished. Called from the audio thread, never
  // at the same time as start() or release() (the mixer serialises them).
  virtual void render(int16_t* stereo, size_t frames) = 0;
  // Released and died away (or failed): the mixer drops it.
  virtual bool finished() const = 0;
};

struct VoiceFamily {
  Family family;
  ChipType chip;                                          // what the voice sounds like
  std::unique_ptr<Voice> (*make)(const FmPatch& patch);   // nullptr: the family cannot be played
  double carrierPeak;                                     // peak of one carrier at tl 0, held
  std::string_view unplayable;                            // why not, when make is nullptr
};

// The family's row of the voice table.
const VoiceFamily& voiceFamily(Family family);

// A voice for `patch`, not started; nullptr when its family cannot be played.
std::unique_ptr<Voice> makeVoice(const FmPatch& patch);
inline bool canPlay(Family family) { return voiceFamily(family).make != nullptr; }
// How many notes of the family sound at once: its chip's channels.
inline unsigned polyphony(Family family) { return traits(voiceFamily(family).chip).channels; }
// A voice for a capture, not started: its family's voice of its patch, an
// OPLL one at the channel volume it was captured at. nullptr when its
// family cannot be played.
std::unique_ptr<Voice> makeVoice(const CapturedPatch& captured);
// How many notes of a capture sound at once: the channels of its chip (a
// capture naming no chip of its family: of the voice's chip); a third of
// them for an OPL patch of four operators, which joins three channel pairs
// of 18 into 6; one for a drum, which has one place in the rhythm mode.
unsigned polyphony(const CapturedPatch& captured);

// One note of `voice`, not yet started: keyed on at options.key at full
// velocity, held options.holdSeconds, then released, options.releaseSeconds
// of sound in all. The voice must render at options.sampleRate.
Pcm renderHeldNote(Voice& voice, const NoteOptions& options);

// The gain that brings a note of `patch` at `key` near kHearingPeakDb
// (preview/level.hpp). A family played by the project's own engine
// (synth/) renders the preview note (held 1 s, a few milliseconds of work)
// and takes the gain the WAV file gets. The others reckon it without
// rendering: the carriers' envelope peaks over the preview note summed
// against the family's carrierPeak. An FM carrier's amplitude is its
// envelope whatever its modulators do, so one carrier lands within a dB or
// so; several give an upper bound. At most kMaxHearingGainDb.
double estimatedHearingGain(const FmPatch& patch, uint8_t key);

}  // namespace tonecap
