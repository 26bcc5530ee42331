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
// a second as renderPreview renders it, its peak brought to kHearingPeakDb,
// as the --wav notes are scaled, so a note played at this gain is as loud
// as its --wav file. Only the note's start is rendered, up to where its
// carriers' envelopes (preview/envelope.hpp) have all peaked, a period of
// the note and 20 ms after: later the envelopes only fall, so the peak is
// the whole note's for one carrier and within a dB or so for several (their
// phases may meet later, lower down). A family that renderPreview does not
// render is rendered through its voice (renderHeldNote); 1 when neither can.
double renderedHearingGain(const CapturedPatch& heard, uint8_t key);
// Where that render ends, less the period and margin: the time (ms from
// key-on) by which every carrier of `heard` has reached its envelope's peak.
double loudestMomentMs(const CapturedPatch& heard, uint8_t key);

// The note a note log holds (readNoteLog), rendered as renderPreview
// renders it.
std::optional<Pcm> renderNote(const NoteLog& note, std::string* error = nullptr);

// The WAV note of `log` as tonecap-render writes it for --wav: only a note
// log (noteLogProblem, readNoteLog) is played, and with `normalise` its
// peak is brought to the hearing level (hearingGain). Empty, with why in
// `error`, otherwise.
std::optional<Pcm> renderNoteLog(std::span<const uint8_t> log, bool normalise, std::string* error = nullptr);

}  // namespace tonecap
