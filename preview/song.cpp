#include "preview/song.hpp"

#include <gme/gme.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "logs/gzip.hpp"

namespace tonecap {

SongExcerpt songExcerptAt(unsigned channel, uint64_t firstKeyOn) {
  constexpr uint64_t kBefore = 44100, kLength = 5 * 44100;
  return {channel, firstKeyOn > kBefore ? firstKeyOn - kBefore : 0, kLength};
}

std::optional<Pcm> renderSongExcerpt(std::span<const uint8_t> log, const SongExcerpt& excerpt, std::string* error) {
  auto fail = [error](std::string_view why) -> std::optional<Pcm> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (excerpt.channel > 5) return fail("only YM2612 channels 1-6 can be heard alone");
  std::optional<std::vector<uint8_t>> unpacked;
  if (looksLikeGzip(log)) {
    unpacked = gunzip(log);
    if (!unpacked) return fail("the packed log cannot be unpacked");
    log = *unpacked;
  }
  Music_Emu* raw = nullptr;
  if (gme_err_t err = gme_open_data(log.data(), static_cast<long>(log.size()), &raw, 44100)) return fail(err);
  std::unique_ptr<Music_Emu, void (*)(Music_Emu*)> emu(raw, gme_delete);
  gme_ignore_silence(emu.get(), 1);
  if (gme_err_t err = gme_start_track(emu.get(), 0)) return fail(err);
  // Every voice but the channel's: the other FM channels, the DAC and the PSG.
  gme_mute_voices(emu.get(), ~(1 << excerpt.channel));

  // libgme's own seek mutes every voice over long skips, which can stop the
  // channel's envelopes; playing up to the start keeps its state exact.
  constexpr size_t kChunk = 4096;  // frames per call
  std::vector<int16_t> scratch(2 * kChunk);
  for (uint64_t at = 0; at < excerpt.fromFrame && !gme_track_ended(emu.get()); at += kChunk) {
    const auto n = static_cast<int>(std::min<uint64_t>(kChunk, excerpt.fromFrame - at));
    if (gme_err_t err = gme_play(emu.get(), 2 * n, scratch.data())) return fail(err);
  }
  Pcm pcm;
  pcm.samples.assign(2 * excerpt.frames, 0);
  for (uint64_t at = 0; at < excerpt.frames && !gme_track_ended(emu.get()); at += kChunk) {
    const auto n = static_cast<int>(std::min<uint64_t>(kChunk, excerpt.frames - at));
    if (gme_err_t err = gme_play(emu.get(), 2 * n, pcm.samples.data() + 2 * at)) return fail(err);
  }
  return pcm;
}

}  // namespace tonecap
