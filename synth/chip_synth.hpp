#pragma once
// One FM chip synthesised at register level: fed with register writes,
// rendered at the chip's own sample rate (its clock over the chip table's
// divider), and resampled to the output with a band-limited filter.
//
//   ChipSynth     the engine of one chip, behind a virtual call per block
//   SynthStream   a chip, the writes it is due to take, and the resampler
//                 (libsoxr) to 44.1 kHz or any output rate
//
// makeChipSynth says which chips have an engine here.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fm/chip.hpp"

struct soxr;

namespace tonecap::synth {

class ChipSynth {
public:
  virtual ~ChipSynth() = default;
  // One register write, taken up before the next sample.
  virtual void write(uint8_t port, uint8_t reg, uint8_t value) = 0;
  // The next `frames` samples, left and right interleaved, in 16-bit range.
  virtual void generate(int32_t* stereo, size_t frames) = 0;
  // Every channel keyed off and died away.
  virtual bool silent() const = 0;

  ChipType type() const { return type_; }
  double sampleRate() const { return rate_; }

protected:
  ChipSynth(ChipType type, uint32_t clock)
      : type_(type), rate_(static_cast<double>(clock) / traits(type).divider) {}

private:
  ChipType type_;
  double rate_;
};

// Whether the chip has an engine here.
bool hasChipSynth(ChipType type);
// The chip's engine at `clock` Hz (0: the chip table's clock); nullptr for
// a chip that has none.
std::unique_ptr<ChipSynth> makeChipSynth(ChipType type, uint32_t clock = 0);

// A chip heard at `outputRate`: writes go in at a sample of the chip, the
// sound comes out resampled (libsoxr, high quality: flat to 20 kHz, no
// aliasing above the output's Nyquist frequency). The filter's delay is
// taken off, so a key-on at chip sample n sounds at output frame
// n x outputRate / chip rate.
class SynthStream {
public:
  SynthStream(std::unique_ptr<ChipSynth> chip, unsigned outputRate);
  ~SynthStream();
  SynthStream(const SynthStream&) = delete;
  SynthStream& operator=(const SynthStream&) = delete;

  // A write at chip sample `at` (the next one generated, if that is later).
  void write(uint64_t at, uint8_t port, uint8_t reg, uint8_t value);
  // A write with the next sample the chip makes.
  void write(uint8_t port, uint8_t reg, uint8_t value) { write(generated_, port, reg, value); }
  // The chip sample that output frame `frame` starts at: frame x chip rate /
  // output rate, rounded down.
  uint64_t chipSampleAt(uint64_t frame) const;

  // The next `frames` output frames, interleaved, held to 16 bits.
  void render(int16_t* stereo, size_t frames);

  ChipSynth& chip() { return *chip_; }
  const ChipSynth& chip() const { return *chip_; }
  // Every write taken and the chip silent.
  bool silent() const { return next_ == pending_.size() && chip_->silent(); }

private:
  struct Write {
    uint64_t at;
    uint8_t port, reg, value;
  };
  static size_t pull(void* self, const void** data, size_t frames);
  size_t produce(size_t frames);

  std::unique_ptr<ChipSynth> chip_;
  unsigned outputRate_;
  soxr* soxr_ = nullptr;
  std::vector<Write> pending_;  // in time order
  size_t next_ = 0;             // the first pending write not yet taken
  uint64_t generated_ = 0;      // chip samples made
  std::vector<int32_t> raw_;
  std::vector<int16_t> in_;
};

}  // namespace tonecap::synth
