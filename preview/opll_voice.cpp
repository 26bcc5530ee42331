#include "preview/opll_voice.hpp"

#include <adplug/nemuopl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "fm/opll_registers.hpp"
#include "fm/opll_to_opl2.hpp"
#include "logs/vgm_writer.hpp"

namespace tonecap {
namespace {

// OPL2 operator slots: a channel's modulator at (c / 3) * 8 + c % 3, its
// carrier three above; the rhythm mode's slots as gen::oplDrumSlot says.
constexpr uint8_t kModulator0 = 0x00, kCarrier0 = 0x03;
constexpr uint8_t kBdModulator = 0x10, kBdCarrier = 0x13;
// 0xBD: am depth 4.8 dB (bit 7) and vibrato depth 14 cents (bit 6), the
// OPLL's fixed depths; bit 5 the rhythm mode, bits 4-0 bd sd tom cym hh as
// in the OPLL's 0x0E.
constexpr uint8_t kDeepLfo = 0xC0, kRhythmMode = 0x20;

void writeOperator(Copl& opl, uint8_t slot, const FmOperator& o) {
  const std::array<uint8_t, 5> r = Opl2Patch::registers(o);
  constexpr uint8_t kBase[5] = {0x20, 0x40, 0x60, 0x80, 0xE0};
  for (unsigned i = 0; i < 5; ++i) opl.write(kBase[i] + slot, r[i]);
}

// The channel volume at `velocity` for a voice whose full velocity is `volume`.
uint8_t volumeAt(uint8_t volume, uint8_t velocity) {
  const long down = std::lround((127 - std::min<int>(velocity, 127)) * 15 / 127.0);
  return static_cast<uint8_t>(std::min<long>(15, volume + down));
}

}  // namespace

OpllVoice::OpllVoice(const FmPatch& patch, uint8_t volume, unsigned sampleRate)
    : Opl3EmulatorVoice(sampleRate), patch_(patch), volume_(volume & 0x0F) {
  opl_->write(0x01, 0x20);  // waveform select on: the half sines
  program(volume_);
}

void OpllVoice::program(uint8_t volume) {
  Copl& opl = *opl_;
  const bool drum = patch_.rhythm != Rhythm::None;
  opl.write(0xBD, drum ? kDeepLfo | kRhythmMode : kDeepLfo);
  if (!drum) {
    const Opl2Patch o = opl2FromOpll(patch_, volume);
    writeOperator(opl, kModulator0, o.op[0]);
    writeOperator(opl, kCarrier0, o.op[1]);
    opl.write(0xC0, o.regC0());
    return;
  }
  // Every drum slot as the ROM sets it (hh and cym take their sound from
  // both channels' phases), the other drums silent; then this drum.
  for (Rhythm r : {Rhythm::BD, Rhythm::SD, Rhythm::TOM, Rhythm::CYM, Rhythm::HH}) {
    const bool self = r == patch_.rhythm;
    const FmPatch p = self ? patch_ : opllDrumPatch(ChipType::YM2413, r);
    const uint8_t v = self ? volume : 15;
    if (r == Rhythm::BD) {
      const Opl2Patch o = opl2FromOpll(p, v);
      writeOperator(opl, kBdModulator, o.op[0]);
      writeOperator(opl, kBdCarrier, o.op[1]);
      opl.write(0xC6, o.regC0());
    } else {
      const bool modulatorSlot = r == Rhythm::HH || r == Rhythm::TOM;
      writeOperator(opl, gen::oplDrumSlot(r), opl2Operator(p.op[0], modulatorSlot ? p.dm : p.dc, static_cast<uint8_t>(v * 4)));
    }
  }
}

void OpllVoice::start(uint8_t midiKey, uint8_t velocity) {
  Copl& opl = *opl_;
  program(volumeAt(volume_, velocity));
  // The OPLL's pitch (preview/note.hpp) in the OPL2's 10-bit f-number: the
  // same rate, one bit finer.
  const FmPitch pitch = opllPitch(midiKey);
  const unsigned fnum = pitch.fnum * 2u;
  keyRegister_ = static_cast<uint8_t>(pitch.block << 2 | fnum >> 8);
  if (patch_.rhythm == Rhythm::None) {
    opl.write(0xB0, keyRegister_);  // a key-off first: a voice started again is keyed anew
    opl.write(0xA0, fnum & 0xFF);
    opl.write(0xB0, 0x20 | keyRegister_);
  } else {
    for (uint8_t c = 6; c < 9; ++c) {
      opl.write(0xA0 + c, fnum & 0xFF);
      opl.write(0xB0 + c, keyRegister_);
    }
    opl.write(0xBD, kDeepLfo | kRhythmMode);
    opl.write(0xBD, kDeepLfo | kRhythmMode | gen::oplDrumBit(patch_.rhythm));
  }
  started();
}

void OpllVoice::release() {
  if (!playing()) return;
  if (patch_.rhythm == Rhythm::None)
    opl_->write(0xB0, keyRegister_);
  else
    opl_->write(0xBD, kDeepLfo | kRhythmMode);
  released();
}

std::optional<Pcm> renderOpllNote(const FmPatch& patch, uint8_t volume, const NoteOptions& options,
                                  std::string* error) {
  if (options.sampleRate < 8000 || options.sampleRate > 192000) {
    if (error) *error = "unsupported sample rate";
    return std::nullopt;
  }
  OpllVoice voice(patch, volume, options.sampleRate);
  return renderHeldNote(voice, options);
}

}  // namespace tonecap
