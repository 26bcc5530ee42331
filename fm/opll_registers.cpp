#include "fm/opll_registers.hpp"

#include <cmath>

namespace tonecap {
namespace {

// The ROMs as dumped from the silicon, in the layout of registers 0x00-0x07
// (fm/opll_registers.hpp): the tables patch_ym2413 and patch_ds1001 (the
// VRC7) of Nuked-OPLL 1.0.2 (opll.c, nukeykt/Nuked-OPLL), each voice's
// operator fields put back in their register bits. Its six rhythm rows (one
// slot each) are paired here as the channels play them: bd's modulator and
// carrier, hh and sd, tom and cym. The estimates that older emulators carry
// differ from these in most voices.
constexpr OpllRom kYm2413Rom = {{{
                                    {0x71, 0x61, 0x1E, 0x17, 0xD0, 0x78, 0x00, 0x17},  //  1 violin
                                    {0x13, 0x41, 0x1A, 0x0D, 0xD8, 0xF7, 0x23, 0x13},  //  2 guitar
                                    {0x13, 0x01, 0x99, 0x00, 0xF2, 0xC4, 0x11, 0x23},  //  3 piano
                                    {0x31, 0x61, 0x0E, 0x07, 0xA8, 0x64, 0x70, 0x27},  //  4 flute
                                    {0x32, 0x21, 0x1E, 0x06, 0xE0, 0x76, 0x00, 0x28},  //  5 clarinet
                                    {0x31, 0x22, 0x16, 0x05, 0xE0, 0x71, 0x00, 0x18},  //  6 oboe
                                    {0x21, 0x61, 0x1D, 0x07, 0x82, 0x81, 0x10, 0x07},  //  7 trumpet
                                    {0x23, 0x21, 0x2D, 0x14, 0xA2, 0x72, 0x00, 0x07},  //  8 organ
                                    {0x61, 0x61, 0x1B, 0x06, 0x64, 0x65, 0x10, 0x17},  //  9 horn
                                    {0x41, 0x61, 0x0B, 0x18, 0x85, 0xF7, 0x71, 0x07},  // 10 synthesizer
                                    {0x13, 0x01, 0x83, 0x11, 0xFA, 0xE4, 0x10, 0x04},  // 11 harpsichord
                                    {0x17, 0xC1, 0x24, 0x07, 0xF8, 0xF8, 0x22, 0x12},  // 12 vibraphone
                                    {0x61, 0x50, 0x0C, 0x05, 0xC2, 0xF5, 0x20, 0x42},  // 13 synthesizer bass
                                    {0x01, 0x01, 0x55, 0x03, 0xC9, 0x95, 0x03, 0x02},  // 14 acoustic bass
                                    {0x61, 0x41, 0x89, 0x03, 0xF1, 0xE4, 0x40, 0x13},  // 15 electric guitar
                                }},
                                {{
                                    {0x01, 0x01, 0x18, 0x0F, 0xDF, 0xF8, 0x6A, 0x6D},  // bd
                                    {0x01, 0x01, 0x00, 0x00, 0xC8, 0xD8, 0xA7, 0x48},  // hh, sd
                                    {0x05, 0x01, 0x00, 0x00, 0xF8, 0xAA, 0x59, 0x55},  // tom, cym
                                }}};
constexpr OpllRom kVrc7Rom = {{{
                                  {0x03, 0x21, 0x05, 0x06, 0xE8, 0x81, 0x42, 0x27},
                                  {0x13, 0x41, 0x14, 0x0D, 0xD8, 0xF6, 0x23, 0x12},
                                  {0x11, 0x11, 0x08, 0x08, 0xFA, 0xB2, 0x20, 0x12},
                                  {0x31, 0x61, 0x0C, 0x07, 0xA8, 0x64, 0x61, 0x27},
                                  {0x32, 0x21, 0x1E, 0x06, 0xE1, 0x76, 0x01, 0x28},
                                  {0x02, 0x01, 0x06, 0x00, 0xA3, 0xE2, 0xF4, 0xF4},
                                  {0x21, 0x61, 0x1D, 0x07, 0x82, 0x81, 0x11, 0x07},
                                  {0x23, 0x21, 0x22, 0x17, 0xA2, 0x72, 0x01, 0x17},
                                  {0x35, 0x11, 0x25, 0x00, 0x40, 0x73, 0x72, 0x01},
                                  {0xB5, 0x01, 0x0F, 0x0F, 0xA8, 0xA5, 0x51, 0x02},
                                  {0x17, 0xC1, 0x24, 0x07, 0xF8, 0xF8, 0x22, 0x12},
                                  {0x71, 0x23, 0x11, 0x06, 0x65, 0x74, 0x18, 0x16},
                                  {0x01, 0x02, 0xD3, 0x05, 0xC9, 0x95, 0x03, 0x02},
                                  {0x61, 0x63, 0x0C, 0x00, 0x94, 0xC0, 0x33, 0xF6},
                                  {0x21, 0x72, 0x0D, 0x00, 0xC1, 0xD5, 0x56, 0x06},
                              }},
                              // The VRC7 has no rhythm mode; its die holds the YM2413's rows.
                              kYm2413Rom.rhythm};

}  // namespace

const OpllRom& opllRom(ChipType type) { return type == ChipType::VRC7 ? kVrc7Rom : kYm2413Rom; }

FmPatch opllPatchFromRegisters(const std::array<uint8_t, 8>& r, uint8_t preset) {
  FmPatch p;
  p.family = Family::OPLL;
  p.ops = 2;
  p.preset = preset;
  for (unsigned s = 0; s < 2; ++s) {
    FmOperator& o = p.op[s];
    o.am = r[s] >> 7;
    o.vib = (r[s] >> 6) & 1;
    o.egt = (r[s] >> 5) & 1;
    o.ksr = (r[s] >> 4) & 1;
    o.mul = r[s] & 0x0F;
    o.ksl = r[2 + s] >> 6;
    o.ar = r[4 + s] >> 4;
    o.d1r = r[4 + s] & 0x0F;
    o.d1l = r[6 + s] >> 4;
    o.rr = r[6 + s] & 0x0F;
  }
  p.op[0].tl = r[2] & 0x3F;
  p.dc = (r[3] >> 4) & 1;
  p.dm = (r[3] >> 3) & 1;
  p.fb = r[3] & 7;
  return p;
}

std::array<uint8_t, 8> opllRegistersOf(const FmPatch& p) {
  std::array<uint8_t, 8> r{};
  for (unsigned s = 0; s < 2; ++s) {
    const FmOperator& o = p.op[s];
    r[s] = static_cast<uint8_t>(o.am << 7 | o.vib << 6 | o.egt << 5 | o.ksr << 4 | (o.mul & 0x0F));
    r[4 + s] = static_cast<uint8_t>(o.ar << 4 | (o.d1r & 0x0F));
    r[6 + s] = static_cast<uint8_t>(o.d1l << 4 | (o.rr & 0x0F));
  }
  r[2] = static_cast<uint8_t>(p.op[0].ksl << 6 | (p.op[0].tl & 0x3F));
  r[3] = static_cast<uint8_t>(p.op[1].ksl << 6 | (p.dc & 1) << 4 | (p.dm & 1) << 3 | (p.fb & 7));
  return r;
}

FmPatch opllDrumPatch(ChipType type, Rhythm drum) {
  //   drum  row  slot
  //   bd    0    both
  //   sd    1    carrier      hh   1   modulator
  //   tom   2    modulator    cym  2   carrier
  const OpllRom& rom = opllRom(type);
  const unsigned row = drum == Rhythm::BD ? 0 : drum == Rhythm::SD || drum == Rhythm::HH ? 1 : 2;
  const FmPatch pair = opllPatchFromRegisters(rom.rhythm[row]);
  FmPatch p = pair;
  p.rhythm = drum;
  if (drum == Rhythm::BD) return p;
  // One operator: its level is the drum's volume nibble; the channel
  // fields are those of its slot (fb and dm the modulator's, dc the carrier's).
  p.ops = 1;
  p.op = {};
  const bool modulator = drum == Rhythm::HH || drum == Rhythm::TOM;
  p.op[0] = pair.op[modulator ? 0 : 1];
  p.op[0].tl = 0;
  if (modulator) {
    p.dc = 0;
  } else {
    p.fb = p.dm = 0;
  }
  return p;
}

void OpllRegisters::setChip(ChipId id) {
  id_ = id;
  const ChipTraits& t = traits(id.type);
  keyMask_ = t.keyOnMask;
  divider_ = t.divider;
  rhythm_ = t.channels == kChannels;
}

bool OpllRegisters::looksLikeKeyOn(ChipType type, uint8_t, uint8_t reg, uint8_t value) {
  const ChipTraits& t = traits(type);
  if (reg == 0x0E) return t.channels == kChannels && (value & 0x20) && (value & 0x1F);
  return reg >= 0x20 && reg <= 0x28 && (value & 0x10) && (t.keyOnMask >> (reg & 0x0F) & 1);
}

FmPatch OpllRegisters::patch(unsigned v) const {
  if (v >= kChannels) return opllDrumPatch(id_.type, drumOf(v));
  const uint8_t instrument = regs_[0x30 + v] >> 4;
  if (instrument != 0) return opllPatchFromRegisters(opllRom(id_.type).voices[instrument - 1u], instrument);
  std::array<uint8_t, 8> user;
  for (unsigned r = 0; r < 8; ++r) user[r] = regs_[r];
  return opllPatchFromRegisters(user);
}

KeyOnInfo OpllRegisters::keyOnInfo(unsigned v, uint32_t clock) const {
  unsigned c = v;
  uint8_t volume = 0;
  if (v < kChannels) {
    volume = regs_[0x30 + v] & 0x0F;
  } else {
    switch (drumOf(v)) {
      case Rhythm::BD: c = 6, volume = regs_[0x36] & 0x0F; break;
      case Rhythm::HH: c = 7, volume = regs_[0x37] >> 4; break;
      case Rhythm::SD: c = 7, volume = regs_[0x37] & 0x0F; break;
      case Rhythm::TOM: c = 8, volume = regs_[0x38] >> 4; break;
      default: c = 8, volume = regs_[0x38] & 0x0F; break;
    }
  }
  const uint8_t r20 = regs_[0x20 + c];
  const unsigned fnum = (r20 & 1u) << 8 | regs_[0x10 + c];
  const int block = (r20 >> 1) & 7;
  const double hz = fnum * (double(clock) / divider_) * double(1u << block) / 524288.0;
  return {static_cast<uint8_t>(c), midiNote(hz), volume};
}

}  // namespace tonecap
