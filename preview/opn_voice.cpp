#include "preview/opn_voice.hpp"

#include <gme/gme.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "preview/level.hpp"
#include "preview/note.hpp"

namespace tonecap {

struct OpnVoice::Emu {
  Music_Emu* emu = nullptr;
  ~Emu() {
    if (emu) gme_delete(emu);
  }
  // The log (a note log built here, opened as VGM whatever it looks like)
  // started from its beginning; nullptr when libgme refuses it.
  static std::unique_ptr<Emu> open(const std::vector<uint8_t>& log) {
    auto e = std::make_unique<Emu>();
    e->emu = gme_new_emu(gme_vgm_type, kVoiceRate);
    if (!e->emu || gme_load_data(e->emu, log.data(), static_cast<long>(log.size()))) return nullptr;
    gme_ignore_silence(e->emu, 1);
    if (gme_start_track(e->emu, 0)) return nullptr;
    return e;
  }
  // Frames to `out` (silence past the log's end).
  bool play(int16_t* out, size_t frames) {
    if (gme_track_ended(emu)) {
      std::fill(out, out + 2 * frames, int16_t{0});
      return false;
    }
    return gme_play(emu, static_cast<int>(2 * frames), out) == nullptr;
  }
};

namespace {

constexpr double kNsPerFrame = 1e9 / kVoiceRate;
constexpr size_t kChunk = 1024;  // frames per emulator call while catching up
// After the switch, this many frames of near silence end the voice.
constexpr uint64_t kQuietEnd = kVoiceRate / 20;

}  // namespace

OpnVoice::OpnVoice(const FmPatch& patch) : patch_(patch) {}

OpnVoice::~OpnVoice() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

void OpnVoice::start(uint8_t midiKey, uint8_t velocity) {
  key_ = midiKey;
  patch_ = carriersAttenuated(patch_, velocitySteps(velocity));
  held_ = Emu::open(noteVgm(patch_, key_, kMaxHoldFrames, kReleaseFrames));
  if (!held_) finished_ = true;
}

void OpnVoice::release() {
  if (releasing_ || finished_ || !held_) return;
  releasing_ = true;
  // The worker emulates keyOffAt_ frames while the held note plays
  // keyOffAt_ - position_ of them in real time: keyOffAt_ = position_ /
  // (1 - cost) with cost the emulator's time per frame over a frame's time,
  // half again for other voices and threads, and a few milliseconds for the
  // worker to start.
  const double cost = std::clamp((nsPerFrame_ > 0 ? nsPerFrame_ : 0.3 * kNsPerFrame) * 1.5 / kNsPerFrame, 0.0, 0.8);
  const auto lead = static_cast<uint64_t>(static_cast<double>(position_) * cost / (1.0 - cost));
  keyOffAt_ = std::min(position_ + lead + 256, kMaxHoldFrames);
  worker_ = std::thread([this, log = noteVgm(patch_, key_, keyOffAt_, kReleaseFrames)] {
    std::unique_ptr<Emu> emu = Emu::open(log);
    std::vector<int16_t> scratch(2 * kChunk);
    for (uint64_t at = 0; emu && at < keyOffAt_ && !cancel_; at += kChunk)
      emu->play(scratch.data(), static_cast<size_t>(std::min<uint64_t>(kChunk, keyOffAt_ - at)));
    released_ = std::move(emu);
    ready_.store(true, std::memory_order_release);
  });
}

void OpnVoice::finishRelease() {
  worker_.join();
  switched_ = true;
  held_.reset();
  if (!released_) finished_ = true;
}

void OpnVoice::renderFrom(Emu& emu, int16_t* stereo, size_t frames) {
  if (!emu.play(stereo, frames)) std::fill(stereo, stereo + 2 * frames, int16_t{0});
}

void OpnVoice::render(int16_t* stereo, size_t frames) {
  while (frames > 0 && !finished_) {
    if (!switched_ && releasing_ && position_ == keyOffAt_) finishRelease();
    if (finished_) break;
    size_t n = frames;
    if (!switched_) {
      if (releasing_) n = static_cast<size_t>(std::min<uint64_t>(n, keyOffAt_ - position_));
      const auto t0 = std::chrono::steady_clock::now();
      renderFrom(*held_, stereo, n);
      const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
      const double perFrame = ns / static_cast<double>(n);
      nsPerFrame_ = nsPerFrame_ > 0 ? 0.8 * nsPerFrame_ + 0.2 * perFrame : perFrame;
    } else {
      const bool more = released_->play(stereo, n);
      const bool quiet = std::all_of(stereo, stereo + 2 * n, [](int16_t s) { return std::abs(s) <= 2; });
      quietFrames_ = quiet ? quietFrames_ + n : 0;
      if (!more || quietFrames_ >= kQuietEnd) finished_ = true;
    }
    position_ += n;
    stereo += 2 * n;
    frames -= n;
  }
  std::fill(stereo, stereo + 2 * frames, int16_t{0});
}

}  // namespace tonecap
