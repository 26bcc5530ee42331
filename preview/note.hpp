#pragma once
// One note of an OPN patch as a short VGM log (the patch on channel 1 of a
// YM2612, key-on, a held note, key-off and the release), and the WAV form of
// 16-bit stereo PCM. No emulator here: preview/render.hpp plays the log.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fm/patch.hpp"

namespace tonecap {

struct NoteOptions {
  uint8_t key = 60;             // MIDI key number; 60 is middle C, 69 the A at 440 Hz
  double holdSeconds = 1.0;     // from key-on to key-off
  double releaseSeconds = 0.5;  // rendered after key-off
  unsigned sampleRate = 44100;
};

// 16-bit PCM, two channels interleaved (left, right).
struct Pcm {
  unsigned sampleRate = 44100;
  std::vector<int16_t> samples;

  size_t frames() const { return samples.size() / 2; }
};

// Whether `patch` can be previewed (an OPN patch).
inline bool canPreview(const FmPatch& patch) { return patch.family == Family::OPN; }

// The YM2612 block and F-number that sound MIDI key `key` at the VGM YM2612
// clock (7670454 Hz):  f = fnum * (clock / 144) * 2^(block - 1) / 2^20.
struct FmPitch {
  uint8_t block = 0;   // 0-7
  uint16_t fnum = 0;   // 0-2047
};
FmPitch fmPitch(uint8_t key);

// The VGM log that plays one note of `patch` on the first channel of a
// YM2612, timed as `options` asks.
std::vector<uint8_t> previewVgm(const FmPatch& patch, const NoteOptions& options);
// The same note timed in frames at 44.1 kHz (the VGM wait unit): key-on at
// frame 0, key-off at `holdFrames`, the log's end `releaseFrames` later.
// Two logs of one patch and key write the same registers at the same times
// up to the earlier key-off.
std::vector<uint8_t> noteVgm(const FmPatch& patch, uint8_t key, uint64_t holdFrames, uint64_t releaseFrames);
// The frames a note lasts: (hold + release) x sampleRate.
uint64_t noteFrames(const NoteOptions& options);

// A RIFF/WAVE file image: PCM format 1, two channels, 16 bits.
std::vector<uint8_t> wavBytes(const Pcm& pcm);
// Writes it safely (a temporary file renamed over `path`); false on failure.
bool writeWav(std::string_view path, const Pcm& pcm);

}  // namespace tonecap
