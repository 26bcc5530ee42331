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

// The note a note log holds (readNoteLog), rendered as renderPreview
// renders it.
std::optional<Pcm> renderNote(const NoteLog& note, std::string* error = nullptr);

}  // namespace tonecap
