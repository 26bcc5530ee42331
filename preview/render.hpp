#pragma once
// One note of a patch rendered to 16-bit stereo PCM, by its family: an OPN
// patch's VGM log (preview/note.hpp) through libgme's YM2612 emulation, an
// OPM patch's log through the project's own YM2151 engine
// (preview/opm_voice.hpp), an OPL or OPLL patch through its voice.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "preview/note.hpp"

namespace tonecap {

// A note's log rendered: exactly noteFrames(options) frames at
// options.sampleRate. Empty, with the reason in `error` when given, when the
// log is not a note log (noteLogProblem: checked before the emulator sees
// it) or the emulator refuses it or the rate.
std::optional<Pcm> renderLog(std::span<const uint8_t> log, const NoteOptions& options = {},
                             std::string* error = nullptr);

// The note of `patch` rendered. An OPLL patch plays at its loudest volume
// as captured, an OPM patch with the chip's LFO and noise as captured: give
// the capture.
std::optional<Pcm> renderPreview(const FmPatch& patch, const NoteOptions& options = {},
                                 std::string* error = nullptr);
std::optional<Pcm> renderPreview(const CapturedPatch& captured, const NoteOptions& options = {},
                                 std::string* error = nullptr);

// The hearing level's gain (preview/level.hpp step 2) of the note of
// `heard` at MIDI key `key`: the note held a second and released for half
// a second, rendered as renderPreview renders it, its peak brought to
// kHearingPeakDb. The --wav notes are scaled by the same reckoning, so a
// note played at this gain is as loud as its --wav file. 1 when the note
// cannot be rendered.
double renderedHearingGain(const CapturedPatch& heard, uint8_t key);

// The note a note log holds (readNoteLog), rendered as renderPreview
// renders it.
std::optional<Pcm> renderNote(const NoteLog& note, std::string* error = nullptr);

// The WAV note of `log` as tonecap-render writes it for --wav: only a note
// log (noteLogProblem, readNoteLog) is played, and with `normalise` its
// peak is brought to the hearing level (hearingGain). Empty, with why in
// `error`, otherwise.
std::optional<Pcm> renderNoteLog(std::span<const uint8_t> log, bool normalise, std::string* error = nullptr);

}  // namespace tonecap
