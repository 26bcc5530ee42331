/*
 * Plays OPM patches on a synthesized chip in two ways. OpmVoice writes registers as notes start
 * and stop, and its render() pulls sound from the same stream. renderOpmNote instead builds the
 * note's whole log, converts its waits into chip sample times, hands every write to a fresh stream
 * and then renders once.
 */
#include "preview/opm_voice.hpp"

#include "preview/level.hpp"
#include "preview/note.hpp"
#include "synth/chip_synth.hpp"

namespace tonecap {

OpmVoice::OpmVoice(const FmPatch& patch, const OpmLfo& lfo, ChipType chip, unsigned sampleRate)
    : patch_(patch),
      lfo_(lfo),
      channel_(opmNoteChannel(lfo)),
      sampleRate_(sampleRate),
      stream_(std::make_unique<synth::SynthStream>(synth::makeChipSynth(chip), sampleRate)) {
  // These registers are chip-wide, so they are set once here; start() rewrites only the channel's
  // own.
  for (const gen::RegWrite& w : opmLfoWrites(lfo_)) stream_->write(w.port, w.reg, w.value);
}

OpmVoice::~OpmVoice() = default;

void OpmVoice::start(uint8_t midiKey, uint8_t velocity) {
  synth::SynthStream& s = *stream_;
  //   0x08  bits 6..3 operators keyed, bits 2..0 the channel
  const auto c = static_cast<uint8_t>(channel_);
  // Keys all four operators off, so that the key-on below starts the envelopes again.
  if (started_) s.write(0, 0x08, c);
  for (const gen::RegWrite& w : opmPatchWrites(channel_, carriersAttenuated(patch_, velocitySteps(velocity))))
    s.write(w.port, w.reg, w.value);
  const OpmPitch pitch = opmPitch(midiKey);
  s.write(0, static_cast<uint8_t>(0x28 + c), pitch.kc);
  // The fraction sits in bits 7..2: a kf of 63 is written as 0xFC.
  s.write(0, static_cast<uint8_t>(0x30 + c), static_cast<uint8_t>(pitch.kf << 2));
  // 0x78 sets all four operator bits; on channel 7 the byte is 0x7F.
  s.write(0, 0x08, static_cast<uint8_t>(0x78 | c));
  started_ = true;
  released_ = false;
  sinceRelease_ = 0;
}

void OpmVoice::release() {
  if (!started_ || released_) return;
  stream_->write(0, 0x08, static_cast<uint8_t>(channel_));
  released_ = true;
}

void OpmVoice::render(int16_t* stereo, size_t frames) {
  stream_->render(stereo, frames);
  // Counts only frames rendered after key-off, for the ten-second limit in finished().
  if (released_) sinceRelease_ += frames;
}

bool OpmVoice::finished() const {
  return !started_ || (released_ && (stream_->silent() || sinceRelease_ >= 10ull * sampleRate_));
}

std::optional<Pcm> renderOpmNote(const CapturedPatch& captured, const NoteOptions& options, std::string* error) {
  if (options.sampleRate < 8000 || options.sampleRate > 192000) {
    if (error) *error = "unsupported sample rate";
    return std::nullopt;
  }
  // The note log's writes, each at its tick's chip sample; the log is
  // built here, so its commands are the ones opmPreviewVgm writes: 54 aa
  // dd, 61 nn nn, 66.
  // A patch given without its capture plays on a YM2151.
  const ChipType chip = familyOf(captured.chip.type) == Family::OPM ? captured.chip.type : ChipType::YM2151;
  const std::vector<uint8_t> log = opmPreviewVgm(captured.patch, chip, captured.lfo, options);
  synth::SynthStream stream(synth::makeChipSynth(chip), options.sampleRate);
  const double chipPerTick = stream.chip().sampleRate() / 44100.0;
  uint64_t tick = 0;
  // Each command handled here is three bytes long. The closing 66 is a single byte, so the bound
  // ends the loop there.
  for (size_t at = 0x100; at + 2 < log.size();) {
    const uint8_t code = log[at];
    if (code == 0x54) {
      // The time is computed from the total tick count, not summed wait by wait, so rounding never
      // builds up.
      stream.write(static_cast<uint64_t>(static_cast<double>(tick) * chipPerTick), 0, log[at + 1], log[at + 2]);
    } else if (code == 0x61) {
      // The wait is stored low byte first: 44 AC is 0xAC44, 44100 ticks or one second.
      tick += static_cast<uint64_t>(log[at + 1] | log[at + 2] << 8);
    } else {
      break;
    }
    at += 3;
  }
  Pcm pcm;
  pcm.sampleRate = options.sampleRate;
  // Two samples per frame: the default 1.0 s hold and 0.5 s release at 44100 Hz make 66150 frames,
  // 132300 samples.
  pcm.samples.resize(noteFrames(options) * 2);
  stream.render(pcm.samples.data(), pcm.frames());
  return pcm;
}

}  // namespace tonecap
