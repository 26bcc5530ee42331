#include "preview/mixer.hpp"

#include <algorithm>
#include <cmath>

namespace tonecap {

float softLimit(float x) {
  const float a = std::fabs(x);
  if (a <= 0.5f) return x;
  const float bent = 0.5f + 0.5f * std::tanh((a - 0.5f) / 0.5f);
  return x < 0 ? -bent : bent;
}

void PcmVoice::render(int16_t* stereo, size_t frames) {
  const size_t n = std::min(2 * frames, samples_.size() - at_);
  std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(at_), n, stereo);
  std::fill(stereo + n, stereo + 2 * frames, int16_t{0});
  at_ += n;
}

void VoiceMixer::setPolyphony(unsigned polyphony) {
  std::lock_guard guard(lock_);
  polyphony_ = polyphony ? polyphony : 1;
}

void VoiceMixer::add(int key, std::unique_ptr<Voice> voice, double gain) {
  if (!voice) return;
  std::lock_guard guard(lock_);
  for (Slot& s : slots_)
    if (s.key == key && s.held) {
      s.voice->release();
      s.held = false;
    }
  while (slots_.size() >= polyphony_) {
    auto victim = std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.held; });
    slots_.erase(victim != slots_.end() ? victim : slots_.begin());
  }
  slots_.push_back({key, true, gain, std::move(voice)});
}

void VoiceMixer::release(int key) {
  std::lock_guard guard(lock_);
  for (Slot& s : slots_)
    if (s.key == key && s.held) {
      s.voice->release();
      s.held = false;
    }
}

void VoiceMixer::releaseAll() {
  std::lock_guard guard(lock_);
  for (Slot& s : slots_)
    if (s.held) {
      s.voice->release();
      s.held = false;
    }
}

void VoiceMixer::clear() {
  std::lock_guard guard(lock_);
  slots_.clear();
}

size_t VoiceMixer::sounding() const {
  std::lock_guard guard(lock_);
  return slots_.size();
}

void VoiceMixer::render(int16_t* stereo, size_t frames) {
  std::lock_guard guard(lock_);
  if (slots_.empty()) {
    std::fill(stereo, stereo + 2 * frames, int16_t{0});
    return;
  }
  scratch_.resize(2 * frames);
  sum_.assign(2 * frames, 0.0f);
  for (Slot& s : slots_) {
    s.voice->render(scratch_.data(), frames);
    const auto g = static_cast<float>(s.gain / 32768.0);
    for (size_t i = 0; i < 2 * frames; ++i) sum_[i] += static_cast<float>(scratch_[i]) * g;
  }
  for (size_t i = 0; i < 2 * frames; ++i)
    stereo[i] = static_cast<int16_t>(std::lround(std::clamp(softLimit(sum_[i]) * 32767.0f, -32768.0f, 32767.0f)));
  std::erase_if(slots_, [](const Slot& s) { return s.voice->finished(); });
}

}  // namespace tonecap
