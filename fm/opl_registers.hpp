#pragma once
// The register class of one OPL-family chip: YM3526 (OPL), YM3812 (OPL2),
// Y8950 (MSX-AUDIO), YMF262 (OPL3) and the FM part of the YMF278B (OPL4).
// The raw registers of both register sets, and the patch of a voice decoded
// from them on demand.
//
//   reg          bit  7    6    5    4    3    2    1    0             per
//   0x01              -    -    WSE  -    -    -    -    -             chip (YM3812: waveforms on)
//   0x104 (OPL3)      -    -    [  4-op pairs: 11/14 10/13 9/12 2/5 1/4 0/3  ]  chip
//   0x105 (OPL3)      -    -    -    -    -    -    NEW2 NEW            chip (OPL3 mode)
//   0xA0-0xA8         [             f-number, low 8 bits              ]  channel
//   0xB0-0xB8         -    -    KON  [    block    ]  [ f-num 9-8 ]      channel
//   0xBD              AMD  VBD  RHY  BD   SD   TOM  CYM  HH             chip
//   0xC0-0xC8         D    C    B    A    [     fb     ]  cnt            channel (D-A: OPL3 outputs)
//   0x20-0xF5         operator fields (fm/patch.hpp)                     reg + operator slot
//
// Register set 1 (OPL3 only, "port 1") is the same at +0x100: channels 9-17.
// The operator slots of channel c (0-8) are kSlot[c] (modulator) and
// kSlot[c] + 3 (carrier):
//
//   channel   0  1  2  3  4  5  6   7   8
//   slot      0  1  2  8  9  10 16  17  18
//
// While OPL3 mode (0x105 bit 0) is off, a write to register set 1 lands on
// register set 0, 0x105 itself aside, as the chip does (ymfm's YMF262 and
// YMF278B address latches).
//
// Voices (bit v of write()'s answer):
//
//   0-17   the channels: a key-on is KON going from 0 to 1. With OPL3 mode
//          on and a pair's bit of 0x104 set, channels 0-2 and 9-11 play the
//          four operators of themselves and of the channel three above, and
//          key-ons of those upper channels are no voices. With rhythm mode
//          (0xBD bit 5) on, key-ons of channels 6-8 are no voices.
//   18-22  the drums bd, sd, tom, cym, hh: a drum bit going from 0 to 1 while
//          RHY is set (switching RHY on keys the drums whose bits are set):
//            bd   channel 6's two operators, its carrier the only output
//            sd   channel 7's carrier       hh   channel 7's modulator
//            tom  channel 8's modulator     cym  channel 8's carrier
//          One write keying several drums keys them in that order.
//
// The waveform is what the chip plays: none on the YM3526 and Y8950 (always
// the sine), two bits on the YM3812 while WSE is set (otherwise the sine),
// three bits on the YMF262 and YMF278B in OPL3 mode and two bits otherwise.
#include <array>
#include <cstdint>

#include "fm/chip.hpp"
#include "fm/patch.hpp"
#include "fm/register_class.hpp"

namespace tonecap {

class OplRegisters {
public:
  static constexpr Family kFamily = Family::OPL;
  static constexpr unsigned kChannels = 18;
  static constexpr unsigned kFirstDrum = 18;  // voices 18-22: bd, sd, tom, cym, hh
  static constexpr unsigned kVoices = kFirstDrum + 5;
  // Channel c (0-17): the register offset of its modulator slot, and of the
  // channel (register set << 8 | c % 9).
  static constexpr std::array<uint16_t, kChannels> kModulatorSlot = {
      0, 1, 2, 8, 9, 10, 16, 17, 18, 0x100, 0x101, 0x102, 0x108, 0x109, 0x10A, 0x110, 0x111, 0x112};
  static constexpr std::array<uint16_t, kChannels> kChannelOffset = {
      0, 1, 2, 3, 4, 5, 6, 7, 8, 0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108};

  // Per operator (up to four) 0x20, 0x40, 0x60, 0x80 and 0xE0 with the
  // waveform bits the chip plays; then fb and cnt of the channel (0xC0 bits
  // 3-0), cnt of a four-operator pair's second channel, the operator count
  // and the waveform mask: every register the voice's patch is decoded from.
  using Key = std::array<uint8_t, 24>;

  OplRegisters() { setChip({ChipType::YM3812, 0}); }
  explicit OplRegisters(ChipId id) { setChip(id); }

  void setChip(ChipId id);
  ChipId chip() const { return id_; }

  // Every register 0: OPL3 mode, rhythm mode and every key off.
  void reset() { regs_.fill(0); }

  // One register write to `port` (the register set: 0, or 1 on the OPL3
  // chips; a port-1 write to the others is dropped). Returns the voices it
  // keys on.
  uint32_t write(uint8_t port, uint8_t reg, uint8_t value) {
    unsigned addr = reg;
    if (port & 1) {
      if (!opl3_) return 0;
      if ((regs_[0x105] & 1) || reg == 0x05) addr |= 0x100;
    }
    const uint8_t old = regs_[addr];
    regs_[addr] = value;
    if ((reg & 0xF0) != 0xB0) return 0;
    if ((reg & 0x0F) < 9) return (~old & value & 0x20) ? channelKeyOn((addr >> 8) * 9 + (reg & 0x0F)) : 0;
    return addr == 0xBD ? drumKeyOns(old, value) : 0;
  }

  // A KON bit set in 0xB0-0xB8, or a drum bit with RHY in 0xBD (register
  // set 0): a key-on whatever the chip's state.
  static bool looksLikeKeyOn(ChipType type, uint8_t port, uint8_t reg, uint8_t value);

  // Most key-ons are of a two-operator channel: its key is read here, inline,
  // in the same layout as every other voice's.
  Key key(unsigned v) const {
    if (v >= kChannels || fourOp(v)) [[unlikely]]
      return layoutKey(v);
    const uint8_t ws = waveformMask();
    const uint8_t* m = &regs_[kModulatorSlot[v]];
    const uint8_t* c = m + 3;
    return Key{m[0x20], m[0x40], m[0x60], m[0x80], static_cast<uint8_t>(m[0xE0] & ws),
               c[0x20], c[0x40], c[0x60], c[0x80], static_cast<uint8_t>(c[0xE0] & ws),
               0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
               static_cast<uint8_t>(regs_[0xC0 + kChannelOffset[v]] & 0x0F), 0, 2, ws};
  }
  FmPatch patch(unsigned v) const;
  // The channel (a drum's: 6, 7 or 8), and the note its block and f-number
  // sound at `clock` Hz:  f = fnum * (clock / divider) * 2^block / 2^20.
  KeyOnInfo keyOnInfo(unsigned v, uint32_t clock) const {
    static constexpr uint8_t kDrumChannel[5] = {6, 7, 8, 8, 7};  // bd sd tom cym hh
    const unsigned c = v < kChannels ? v : kDrumChannel[(v - kFirstDrum) % 5];
    const unsigned at = kChannelOffset[c];
    // Block and f-number: 0xB0 bits 4-0 over 0xA0.
    const uint32_t pitch = (regs_[0xB0 + at] & 0x1Fu) << 8 | regs_[0xA0 + at];
    return {static_cast<uint8_t>(c), notes_.note(pitch, clock, [&] { return noteOf(pitch, clock); }), 0};
  }
  void describe(CapturedPatch&, unsigned) const {}

  // The waveform bits the chip plays now: 0, 3 or 7.
  uint8_t waveformMask() const {
    if (opl3_) return regs_[0x105] & 1 ? 7 : 3;
    return wseGate_ && (regs_[0x01] & 0x20) ? 3 : 0;
  }
  bool opl3Mode() const { return opl3_ && (regs_[0x105] & 1); }
  // Channel c (0-17) plays the four operators of a pair with channel c + 3.
  bool fourOp(unsigned c) const { return opl3Mode() && c % 9 < 3 && (regs_[0x104] >> (c % 9 + 3 * (c / 9)) & 1); }

private:
  Key layoutKey(unsigned v) const;
  uint8_t noteOf(uint32_t pitch, uint32_t clock) const;
  uint32_t channelKeyOn(unsigned c) const {
    if (c >= 6 && c <= 8 && (regs_[0xBD] & 0x20)) return 0;         // a rhythm channel
    if (c % 9 >= 3 && c % 9 < 6 && fourOp(c - 3)) return 0;         // a pair's second channel
    return 1u << c;
  }
  static uint32_t drumKeyOns(uint8_t old, uint8_t value) {
    // RHY bits 4-0 are bd sd tom cym hh; voices 18-22 in that order.
    static constexpr uint8_t kReversed[32] = {0, 16, 8, 24, 4, 20, 12, 28, 2, 18, 10, 26, 6, 22, 14, 30,
                                              1, 17, 9, 25, 5, 21, 13, 29, 3, 19, 11, 27, 7, 23, 15, 31};
    const unsigned was = old & 0x20 ? old & 0x1Fu : 0u, now = value & 0x20 ? value & 0x1Fu : 0u;
    return uint32_t{kReversed[now & ~was]} << kFirstDrum;
  }

  std::array<uint8_t, 0x200> regs_{};
  ChipId id_{ChipType::YM3812, 0};
  bool opl3_ = false;     // two register sets, OPL3 mode
  bool wseGate_ = false;  // YM3812: waveforms only while 0x01 bit 5
  uint16_t divider_ = 72;
  mutable NoteMemo notes_;
};

static_assert(RegisterClass<OplRegisters>);

}  // namespace tonecap
