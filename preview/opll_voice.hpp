#pragma once
// One OPLL instrument as a playable voice: keyed on at a MIDI key, held,
// released, and rendered to 16-bit stereo PCM a block at a time. It needs
// nothing but itself: a player mixes as many as it likes.
//
// The sound is the patch's nearest OPL2 patch (fm/opll_to_opl2.hpp) on
// AdPlug's Nuked OPL3 emulator, at the OPLL's LFO depths: the libgme that
// Debian ships has no YM2413 (its VGM player refuses every YM2413 log), and
// no packaged library emulates one. A ROM voice sounds as the fields of the
// chip's ROM; a drum in the OPL2's rhythm mode, whose five drums are the
// OPLL's, on the same channels.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fm/patch.hpp"
#include "preview/note.hpp"
#include "preview/opl_voice.hpp"

namespace tonecap {

class OpllVoice final : public Opl3EmulatorVoice {
public:
  // `patch` an OPLL patch (user, ROM voice or drum), `volume` the channel
  // volume it plays at full velocity (0 loudest), at `sampleRate` Hz.
  explicit OpllVoice(const FmPatch& patch, uint8_t volume = 0, unsigned sampleRate = kVoiceRate);

  // Keys the note on at `midiKey`; lower velocities play quieter, by the
  // chip's 3 dB volume steps (velocity 0: 15 steps down). A voice started
  // again is keyed anew from where its envelope stands.
  void start(uint8_t midiKey, uint8_t velocity = 127) override;
  // Keys it off: the envelope's release.
  void release() override;

private:
  void program(uint8_t volume);

  FmPatch patch_;
  uint8_t volume_;
  uint8_t keyRegister_ = 0;  // the channel's 0xB0 value without the key bit
};

// One note of an OPLL patch built from the voice: held for
// options.holdSeconds, then released for options.releaseSeconds, at full
// velocity. Empty, with why in `error`, for a rate the voice cannot play.
std::optional<Pcm> renderOpllNote(const FmPatch& patch, uint8_t volume, const NoteOptions& options,
                                  std::string* error = nullptr);

}  // namespace tonecap
