#pragma once
// A captured patch heard in its song: the source log played through libgme
// from shortly before the patch's first key-on, with every voice muted but
// the channel it was captured on.
//
// libgme's VGM and GYM players name their voices FM 1-6 (YM2612 channels
// 1-6), PCM (the DAC) and PSG, in that order: channel index c is voice c.
// The log is a file the user chose, so this runs in the tonecap-render
// helper (cli/render_main.cpp), never in the window's process.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "preview/note.hpp"

namespace tonecap {

struct SongExcerpt {
  unsigned channel = 0;    // YM2612 channel index, 0-5
  uint64_t fromFrame = 0;  // where the excerpt starts, in frames at 44.1 kHz from the log's start
  uint64_t frames = 0;     // its length
};

// Where "Play in song" starts and how long it lasts: one second before the
// first key-on (or the log's start), for five seconds.
SongExcerpt songExcerptAt(unsigned channel, uint64_t firstKeyOn);

// The excerpt rendered at 44.1 kHz; empty, with libgme's message in `error`,
// when libgme does not play the log. `log` may be gzip-packed (VGZ).
std::optional<Pcm> renderSongExcerpt(std::span<const uint8_t> log, const SongExcerpt& excerpt,
                                     std::string* error = nullptr);

}  // namespace tonecap
