/*
 * Turns note events into OPL register writes on an emulator that each voice owns, and works out
 * when the sound has died away. The derived voice writes the registers and then calls started() or
 * released(). render() counts frames from the flags these set, and finished() reads the counts.
 * Until a start(), release() does nothing and finished() is true.
 */
#include "preview/opl_voice.hpp"

#include <adplug/nemuopl.h>

#include <algorithm>
#include <cstdlib>

#include "logs/vgm_writer.hpp"
#include "preview/level.hpp"
#include "preview/note.hpp"

namespace tonecap {
namespace {

void send(Copl& opl, const std::vector<gen::RegWrite>& writes) {
  for (const gen::RegWrite& w : writes) {
    opl.setchip(w.port);  // the emulator's register set: 0, or 1 for 0x100 and up
    opl.write(w.reg, w.value);
  }
  opl.setchip(0);
}

}  // namespace

Opl3EmulatorVoice::Opl3EmulatorVoice(unsigned sampleRate)
    : opl_(std::make_unique<CNemuopl>(static_cast<int>(sampleRate))), sampleRate_(sampleRate) {
  opl_->init();
}

Opl3EmulatorVoice::~Opl3EmulatorVoice() = default;

void Opl3EmulatorVoice::render(int16_t* stereo, size_t frames) {
  constexpr size_t kChunk = 4096;
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(kChunk, frames - done);
    int16_t* out = stereo + 2 * done;
    opl_->update(out, static_cast<int>(n));
    if (released_) {
      // A sample of -1, 0 or 1 counts as silent on either side; one louder frame restarts the run.
      for (size_t f = 0; f < n; ++f) quiet_ = std::abs(out[2 * f]) <= 1 && std::abs(out[2 * f + 1]) <= 1 ? quiet_ + 1 : 0;
      sinceRelease_ += n;
    }
    done += n;
  }
}

bool Opl3EmulatorVoice::finished() const {
  // At 44100 Hz this means 4410 quiet frames in a row, or 441000 frames since key-off.
  return !started_ || (released_ && (quiet_ >= sampleRate_ / 10 || sinceRelease_ >= 10ull * sampleRate_));
}

OplVoice::OplVoice(const FmPatch& patch, unsigned sampleRate) : Opl3EmulatorVoice(sampleRate), patch_(patch) {
  send(*opl_, gen::oplPatchWrites(patch_));
}

void OplVoice::start(uint8_t midiKey, uint8_t velocity) {
  Copl& opl = *opl_;
  // The key-off needs the old note's block and F-number, so it comes before they are replaced
  // below.
  if (playing()) send(opl, gen::oplKeyWrites(patch_, block_, fnum_, false));
  // patch_ itself stays at full level, so velocities don't add up over repeated starts.
  send(opl, gen::oplPatchWrites(carriersAttenuated(patch_, velocitySteps(velocity))));
  const FmPitch pitch = oplPitch(midiKey);
  block_ = pitch.block;
  fnum_ = pitch.fnum;
  send(opl, gen::oplKeyWrites(patch_, block_, fnum_, true));
  started();
}

void OplVoice::release() {
  if (!playing()) return;
  send(*opl_, gen::oplKeyWrites(patch_, block_, fnum_, false));
  released();
}

}  // namespace tonecap
