#include "fm/opl_registers.hpp"

#include <cmath>

namespace tonecap {
namespace {

// The modulator slot of a channel; its carrier is three slots up.
constexpr const auto& kSlot = OplRegisters::kModulatorSlot;

// Where a voice's operators sit: the register address of each operator's
// slot (0x20 + address is its first register), the channel whose 0xC0
// holds fb and cnt, the second channel of a pair, the drum it plays.
struct Layout {
  unsigned ops = 2;
  std::array<unsigned, 4> slot{};
  unsigned channel = 0;  // register offset of the channel: (c / 9) << 8 | c % 9
  unsigned second = 0;   // four operators: the pair's second channel
  Rhythm rhythm = Rhythm::None;
};

Layout layoutOf(const OplRegisters& r, unsigned v) {
  Layout l;
  if (v < OplRegisters::kChannels) {
    l.channel = OplRegisters::kChannelOffset[v];
    l.slot = {kSlot[v], kSlot[v] + 3u, 0, 0};
    if (r.fourOp(v)) {
      l.ops = 4;
      l.second = OplRegisters::kChannelOffset[v + 3];
      l.slot[2] = kSlot[v + 3];
      l.slot[3] = kSlot[v + 3] + 3u;
    }
    return l;
  }
  l.rhythm = static_cast<Rhythm>(1 + (v - OplRegisters::kFirstDrum) % 5);
  switch (l.rhythm) {
    case Rhythm::BD: l.channel = 6, l.slot = {kSlot[6], kSlot[6] + 3u, 0, 0}; break;
    case Rhythm::SD: l.ops = 1, l.channel = 7, l.slot[0] = kSlot[7] + 3u; break;
    case Rhythm::TOM: l.ops = 1, l.channel = 8, l.slot[0] = kSlot[8]; break;
    case Rhythm::CYM: l.ops = 1, l.channel = 8, l.slot[0] = kSlot[8] + 3u; break;
    case Rhythm::HH: l.ops = 1, l.channel = 7, l.slot[0] = kSlot[7]; break;
    case Rhythm::None: break;
  }
  return l;
}

}  // namespace

void OplRegisters::setChip(ChipId id) {
  id_ = id;
  opl3_ = isOpl3(id.type);
  wseGate_ = id.type == ChipType::YM3812;
  divider_ = traits(id.type).divider;
  notes_.clear();
}

bool OplRegisters::looksLikeKeyOn(ChipType type, uint8_t port, uint8_t reg, uint8_t value) {
  if (port > 1 || (port == 1 && !isOpl3(type))) return false;
  if (reg >= 0xB0 && reg <= 0xB8) return (value & 0x20) != 0;
  return reg == 0xBD && (value & 0x20) && (value & 0x1F);
}

OplRegisters::Key OplRegisters::layoutKey(unsigned v) const {
  const Layout l = layoutOf(*this, v);
  const uint8_t ws = waveformMask();
  Key k{};
  for (unsigned i = 0; i < l.ops && i < 4; ++i) {  // at most four: the bound the compiler can see
    const uint8_t* r = &regs_[l.slot[i]];
    k[5 * i] = r[0x20];
    k[5 * i + 1] = r[0x40];
    k[5 * i + 2] = r[0x60];
    k[5 * i + 3] = r[0x80];
    k[5 * i + 4] = r[0xE0] & ws;
  }
  if (l.ops > 1) k[20] = regs_[0xC0 + l.channel] & 0x0F;
  if (l.ops == 4) k[21] = regs_[0xC0 + l.second] & 0x01;
  k[22] = static_cast<uint8_t>(l.ops);
  k[23] = ws;
  return k;
}

FmPatch OplRegisters::patch(unsigned v) const {
  const Layout l = layoutOf(*this, v);
  const uint8_t ws = waveformMask();
  FmPatch p;
  p.family = Family::OPL;
  p.ops = static_cast<uint8_t>(l.ops);
  p.rhythm = l.rhythm;
  for (unsigned i = 0; i < l.ops && i < 4; ++i) {  // at most four: the bound the compiler can see
    const uint8_t* r = &regs_[l.slot[i]];
    FmOperator& o = p.op[i];
    const uint8_t r20 = r[0x20], r40 = r[0x40], r60 = r[0x60], r80 = r[0x80];
    o.am = r20 >> 7;
    o.vib = (r20 >> 6) & 1;
    o.egt = (r20 >> 5) & 1;
    o.ksr = (r20 >> 4) & 1;
    o.mul = r20 & 0x0F;
    o.ksl = r40 >> 6;
    o.tl = r40 & 0x3F;
    o.ar = r60 >> 4;
    o.d1r = r60 & 0x0F;  // DR
    o.d1l = r80 >> 4;    // SL
    o.rr = r80 & 0x0F;
    o.ws = r[0xE0] & ws;
  }
  if (l.ops > 1) {
    const uint8_t c0 = regs_[0xC0 + l.channel];
    p.fb = (c0 >> 1) & 7;
    p.alg = c0 & 1;
    if (l.ops == 4) p.alg = static_cast<uint8_t>(p.alg << 1 | (regs_[0xC0 + l.second] & 1));
  }
  return p;
}

uint8_t OplRegisters::noteOf(uint32_t pitch, uint32_t clock) const {
  const unsigned fnum = pitch & 0x3FF, block = pitch >> 10;
  return midiNote(fnum * (double(clock) / divider_) * double(1u << block) / 1048576.0);
}

}  // namespace tonecap
