#pragma once
// The OPN voice: a note on channel 1 of libgme's YM2612, which plays only
// whole VGM logs.
//
// The held note streams from one emulator whose log keys the note on and
// holds it for kMaxHoldFrames. A release cannot be written into a log that
// is already playing, so release() starts a second emulator on a log that is
// the same up to a key-off at frame t, brings it to frame t on a worker
// thread (emulation is deterministic: both have made the same sound up to
// t), and render() switches to it at exactly frame t. Catching up costs the
// emulation of the whole held note again, so t is not the frame at
// release() but far enough after it for the worker to get there: the hold
// so far times the emulator's measured cost per frame, with a margin. A
// short note releases within a few milliseconds; a long-held one later (the
// release delay is measured by bench/voice_bench and told in the README).
// Should the worker still be short of t when the sound reaches it, render()
// waits for it.
#include <atomic>
#include <memory>
#include <thread>

#include "preview/voice.hpp"

struct Music_Emu;

namespace tonecap {

class OpnVoice final : public Voice {
public:
  // 10 minutes: a note held longer is keyed off by its log.
  static constexpr uint64_t kMaxHoldFrames = uint64_t{kVoiceRate} * 600;
  // The release's log lasts this long after key-off; the voice ends sooner
  // once its sound has died away.
  static constexpr uint64_t kReleaseFrames = uint64_t{kVoiceRate} * 8;

  explicit OpnVoice(const FmPatch& patch);
  ~OpnVoice() override;

  void start(uint8_t midiKey, uint8_t velocity) override;
  void release() override;
  void render(int16_t* stereo, size_t frames) override;
  bool finished() const override { return finished_; }

  // The frame the release starts at (0 before release()).
  uint64_t releaseFrame() const { return keyOffAt_; }
  // Frames rendered so far.
  uint64_t position() const { return position_; }

private:
  struct Emu;
  void renderFrom(Emu& emu, int16_t* stereo, size_t frames);
  void finishRelease();

  FmPatch patch_;
  uint8_t key_ = 60;
  std::unique_ptr<Emu> held_, released_;
  uint64_t position_ = 0;
  uint64_t keyOffAt_ = 0;
  bool releasing_ = false, switched_ = false, finished_ = false;
  double nsPerFrame_ = 0;  // the held emulator's cost, measured as it plays
  uint64_t quietFrames_ = 0;
  std::thread worker_;
  std::atomic<bool> ready_{false}, cancel_{false};
};

}  // namespace tonecap
