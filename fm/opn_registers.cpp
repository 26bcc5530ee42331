#include "fm/opn_registers.hpp"

#include <cmath>

namespace tonecap {

void OpnRegisters::setChip(ChipId id) {
  id_ = id;
  const ChipTraits& t = traits(id.type);
  keyMask_ = t.keyOnMask;
  lfo_ = t.hasLfo;
  dacRule_ = t.hasDac;
  divider_ = t.divider;
  notes_.clear();
}

void OpnRegisters::reset() {
  regs_.fill(0);
  dac_ = false;
}

bool OpnRegisters::looksLikeKeyOn(ChipType type, uint8_t port, uint8_t reg, uint8_t value) {
  if (port != 0 || reg != 0x28 || (value & 0xF0) == 0) return false;
  static constexpr int8_t kChannel[8] = {0, 1, 2, -1, 3, 4, 5, -1};
  const int c = kChannel[value & 7];
  return c >= 0 && (traits(type).keyOnMask >> c & 1);
}

FmPatch OpnRegisters::patch(unsigned c) const {
  FmPatch p;
  p.family = Family::OPN;
  p.ops = 4;
  const unsigned base = (c / 3) << 8 | (c % 3);
  for (unsigned s = 0; s < 4; ++s) {
    const uint8_t* r = &regs_[base + 4 * s];  // r[0x10 * k] is register 0x30 + 0x10 * k - 0x30
    FmOperator& o = p.op[s];
    const uint8_t r30 = r[0x30], r50 = r[0x50], r60 = r[0x60], r80 = r[0x80];
    o.dt = (r30 >> 4) & 7;
    o.mul = r30 & 0x0F;
    o.tl = r[0x40] & 0x7F;
    o.rs = (r50 >> 6) & 3;
    o.ar = r50 & 0x1F;
    o.am = lfo_ ? (r60 >> 7) & 1 : 0;
    o.d1r = r60 & 0x1F;
    o.d2r = r[0x70] & 0x1F;
    o.d1l = r80 >> 4;
    o.rr = r80 & 0x0F;
    o.ssg_eg = r[0x90] & 0x0F;
  }
  const uint8_t b0 = regs_[base + 0xB0], b4 = regs_[base + 0xB4];
  p.alg = b0 & 7;
  p.fb = (b0 >> 3) & 7;
  if (lfo_) {
    p.fms = b4 & 7;
    p.ams = (b4 >> 4) & 3;
  }
  return p;
}

KeyOnInfo OpnRegisters::keyOnInfo(unsigned c, uint32_t clock) const {
  const unsigned base = (c / 3) << 8 | (c % 3);
  const uint8_t a4 = regs_[base + 0xA4];
  const unsigned fnum = (a4 & 7u) << 8 | regs_[base + 0xA0];
  const int block = (a4 >> 3) & 7;
  const uint8_t note = notes_.note(static_cast<uint32_t>(block) << 11 | fnum, clock, [&] {
    return midiNote(fnum * (double(clock) / divider_) * double(1u << block) / 2097152.0);
  });
  return {static_cast<uint8_t>(c), note, 0};
}

}  // namespace tonecap
