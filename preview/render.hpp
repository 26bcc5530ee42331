#pragma once
// One note of an OPN patch, heard through libgme's YM2612 emulation: the
// note's VGM log (preview/note.hpp) rendered to 16-bit stereo PCM.
//
// The OPM chips are not previewed: libgme has no YM2151.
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

// The note of `patch` rendered; empty for an OPM patch.
std::optional<Pcm> renderPreview(const FmPatch& patch, const NoteOptions& options = {},
                                 std::string* error = nullptr);

}  // namespace tonecap
