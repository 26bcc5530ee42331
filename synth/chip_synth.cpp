#include "synth/chip_synth.hpp"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "synth/opm.hpp"

namespace tonecap::synth {

bool hasChipSynth(ChipType type) { return familyOf(type) == Family::OPM; }

std::unique_ptr<ChipSynth> makeChipSynth(ChipType type, uint32_t clock) {
  if (clock == 0) clock = traits(type).clock;
  switch (familyOf(type)) {
    case Family::OPM: return std::make_unique<Opm>(type, clock);
    case Family::OPN:
    case Family::OPL:
    case Family::OPLL: break;
  }
  return nullptr;
}

namespace {

// Chip samples made per call of the resampler's input function.
constexpr size_t kBlock = 128;

}  // namespace

SynthStream::SynthStream(std::unique_ptr<ChipSynth> chip, unsigned outputRate)
    : chip_(std::move(chip)), outputRate_(outputRate) {
  if (!chip_) throw std::invalid_argument("resampler: no chip");
  // 16-bit in and out: the chips' DACs give 16 bits at most; the output is
  // rounded and held to 16 bits, undithered (the same sound every time).
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // the caller's thread only
  soxr_error_t error = nullptr;
  soxr_ = soxr_create(chip_->sampleRate(), outputRate_, 2, &error, &io, &quality, &runtime);
  if (error || !soxr_) throw std::runtime_error(std::string("resampler: ") + (error ? error : "cannot start"));
  soxr_set_input_fn(soxr_, &SynthStream::pull, this, kBlock);
}

SynthStream::~SynthStream() { soxr_delete(soxr_); }

uint64_t SynthStream::chipSampleAt(uint64_t frame) const {
  return static_cast<uint64_t>(std::floor(static_cast<double>(frame) * chip_->sampleRate() / outputRate_));
}

void SynthStream::write(uint64_t at, uint8_t port, uint8_t reg, uint8_t value) {
  at = std::max(at, generated_);
  if (next_ == pending_.size()) pending_.clear(), next_ = 0;
  // Writes come in time order; one out of order goes after those before it.
  auto place = std::upper_bound(pending_.begin() + static_cast<std::ptrdiff_t>(next_), pending_.end(), at,
                                [](uint64_t t, const Write& w) { return t < w.at; });
  pending_.insert(place, Write{at, port, reg, value});
}

size_t SynthStream::produce(size_t frames) {
  raw_.resize(2 * frames);
  in_.resize(2 * frames);
  size_t done = 0;
  while (done < frames) {
    while (next_ < pending_.size() && pending_[next_].at <= generated_) {
      const Write& w = pending_[next_++];
      chip_->write(w.port, w.reg, w.value);
    }
    // Up to the next write, or the block's end.
    size_t n = frames - done;
    if (next_ < pending_.size()) n = static_cast<size_t>(std::min<uint64_t>(n, pending_[next_].at - generated_));
    chip_->generate(raw_.data() + 2 * done, n);
    generated_ += n;
    done += n;
  }
  for (size_t i = 0; i < 2 * frames; ++i) in_[i] = static_cast<int16_t>(std::clamp(raw_[i], -32768, 32767));
  return frames;
}

size_t SynthStream::pull(void* self, const void** data, size_t frames) {
  auto* s = static_cast<SynthStream*>(self);
  const size_t n = s->produce(std::min(frames, kBlock));
  *data = s->in_.data();
  return n;
}

void SynthStream::render(int16_t* stereo, size_t frames) {
  size_t done = 0;
  while (done < frames) {
    const size_t n = soxr_output(soxr_, stereo + 2 * done, frames - done);
    if (n == 0) break;  // the input never ends: only a failure stops it
    done += n;
  }
  std::fill(stereo + 2 * done, stereo + 2 * frames, int16_t{0});
}

}  // namespace tonecap::synth
