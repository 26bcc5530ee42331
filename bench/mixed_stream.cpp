#include "bench/mixed_stream.hpp"

#include <random>

#include "logs/vgm_writer.hpp"
#include "tools/gen_data.hpp"

namespace tonecap::bench {
namespace {

// The commands of a stream as they are built, counted, with their length.
struct Commands {
  gen::VgmBuilder b{0x171, 0xCC};
  size_t length = 0;
  uint64_t commands = 0;
  void raw(std::initializer_list<uint8_t> cmd) {
    b.raw(cmd);
    length += cmd.size();
    ++commands;
  }
  MixedStream end() {
    b.end();
    return {b.build(), commands + 1};
  }
};

}  // namespace

MixedStream mixedStream(size_t bytes) {
  constexpr unsigned kPatchCount = 48;
  Commands s;
  gen::VgmBuilder& b = s.b;
  uint64_t& commands = s.commands;
  size_t& length = s.length;
  std::mt19937 rng(2612);
  auto byte = [&rng] { return static_cast<uint8_t>(rng()); };
  auto raw = [&s](std::initializer_list<uint8_t> cmd) { s.raw(cmd); };
  auto ym = [&](uint8_t port, uint8_t reg, uint8_t value) { raw({static_cast<uint8_t>(0x52 + port), reg, value}); };

  raw({0x52, 0x2B, 0x80});  // channel 6 plays DAC samples
  for (unsigned bar = 0; length < bytes; ++bar) {
    if (bar % 32 == 0) {  // a PCM data block of 2 KiB
      std::vector<uint8_t> block = {0x67, 0x66, 0x00, 0x00, 0x08, 0x00, 0x00};
      for (int i = 0; i < 0x800; ++i) block.push_back(byte());
      b.raw(block);
      length += block.size();
      ++commands;
    }
    for (unsigned c = 0; c < 5; ++c) {
      const uint8_t port = c >= 3 ? 1 : 0, ch = c % 3;
      if ((bar + c) % 4 == 0) {  // a new patch: 28 operator writes, 0xB0, 0xB4
        b.patch(c, gen::samplePatch((bar / 4 + c) % kPatchCount));
        length += 30 * 3;
        commands += 30;
      }
      ym(port, static_cast<uint8_t>(0xA4 + ch), static_cast<uint8_t>(0x20 | (bar & 7)));
      ym(port, static_cast<uint8_t>(0xA0 + ch), byte());
      ym(port, static_cast<uint8_t>(0x40 + 12 + ch), static_cast<uint8_t>(bar & 0x3F));  // carrier level
      ym(0, 0x28, static_cast<uint8_t>(0xF0 | (c < 3 ? c : c + 1)));
    }
    for (unsigned step = 0; step < 24; ++step) {
      raw({static_cast<uint8_t>(0x80 | (step & 15))});  // DAC sample from the bank, then a short wait
      if (step % 6 == 0) raw({0x52, 0x2A, byte()});
      if (step % 4 == 0) raw({0x50, byte()});
      if (step % 8 == 7) raw({static_cast<uint8_t>(0x70 | (step & 15))});
    }
    raw({0x61, byte(), 0x01});
    raw({bar % 2 ? uint8_t{0x62} : uint8_t{0x63}});
    for (unsigned c = 0; c < 5; ++c) ym(0, 0x28, static_cast<uint8_t>(c < 3 ? c : c + 1));
  }
  return s.end();
}

MixedStream fmStream(FmStreamFamily family, size_t bytes) {
  constexpr unsigned kPatchCount = 48;
  // C to B at block 4, as drivers' tables hold them: the OPN's f-numbers
  // at its clock / 144 sample rate, the OPL's at its 49,716 Hz.
  constexpr uint16_t kOpnOctave[12] = {644, 682, 723, 766, 811, 859, 910, 965, 1022, 1083, 1147, 1215};
  constexpr uint16_t kOplOctave[12] = {345, 365, 387, 410, 435, 460, 488, 517, 547, 580, 615, 651};
  const bool opl = family == FmStreamFamily::Opl;
  Commands s;
  if (opl) s.b.clocks({{0x50, 3579545}});
  std::mt19937 rng(3812);
  auto byte = [&rng] { return static_cast<uint8_t>(rng()); };
  auto raw = [&s](std::initializer_list<uint8_t> cmd) { s.raw(cmd); };
  // OPN channel c on port c / 3; OPL channel c, its modulator at slot
  // (c / 3) * 8 + c % 3 and its carrier three above.
  auto fm = [&](unsigned c, uint8_t reg, uint8_t value) {
    if (opl) raw({0x5A, reg, value});
    else raw({static_cast<uint8_t>(c >= 3 ? 0x53 : 0x52), reg, value});
  };
  auto slot = [](unsigned c) { return static_cast<uint8_t>((c / 3) * 8 + c % 3); };

  for (unsigned bar = 0; s.length < bytes; ++bar) {
    for (unsigned c = 0; c < 5; ++c) {
      const uint8_t ch = static_cast<uint8_t>(opl ? c : c % 3);
      if ((bar + c) % 4 == 0) {
        const FmPatch p = gen::samplePatch((bar / 4 + c) % kPatchCount);
        if (opl) {
          //   0x20 am vib egt ksr mul  0x40 ksl tl  0x60 ar dr  0x80 sl rr  0xE0 ws; 0xC0 fb cnt
          for (unsigned o = 0; o < 2; ++o) {
            const FmOperator& op = p.op[o + 2];
            const uint8_t s = static_cast<uint8_t>(slot(c) + 3 * o);
            fm(c, static_cast<uint8_t>(0x20 + s), static_cast<uint8_t>(op.am << 7 | 0x20 | (op.mul & 15)));
            fm(c, static_cast<uint8_t>(0x40 + s), static_cast<uint8_t>(op.tl & 0x3F));
            fm(c, static_cast<uint8_t>(0x60 + s), static_cast<uint8_t>((op.ar >> 1) << 4 | (op.d1r >> 1)));
            fm(c, static_cast<uint8_t>(0x80 + s), static_cast<uint8_t>(op.d1l << 4 | op.rr));
            fm(c, static_cast<uint8_t>(0xE0 + s), 0);
          }
          fm(c, static_cast<uint8_t>(0xC0 + ch), static_cast<uint8_t>(p.fb << 1 | (p.alg & 1)));
        } else {
          for (const gen::RegWrite& w : gen::opnPatchWrites(c, p)) fm(c, w.reg, w.value);
        }
      }
      // A note of four octaves (blocks 2-5) from the table.
      const unsigned note = rng() % 48;
      const uint8_t block = static_cast<uint8_t>(note / 12 + 2);
      const uint16_t fnum = (opl ? kOplOctave : kOpnOctave)[note % 12];
      if (opl) {
        fm(c, static_cast<uint8_t>(0x43 + slot(c)), static_cast<uint8_t>(bar & 0x3F));  // carrier level
        fm(c, static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(fnum));
        fm(c, static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(0x20 | block << 2 | fnum >> 8));  // key-on
      } else {
        fm(c, static_cast<uint8_t>(0x4C + ch), static_cast<uint8_t>(bar & 0x3F));  // carrier level
        fm(c, static_cast<uint8_t>(0xA4 + ch), static_cast<uint8_t>(block << 3 | fnum >> 8));
        fm(c, static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(fnum));
        raw({0x52, 0x28, static_cast<uint8_t>(0xF0 | (c < 3 ? c : c + 1))});  // key-on
      }
    }
    for (unsigned step = 0; step < 8; ++step) raw({static_cast<uint8_t>(0x70 | (step & 15))});
    raw({0x61, byte(), 0x01});
    raw({bar % 2 ? uint8_t{0x62} : uint8_t{0x63}});
    for (unsigned c = 0; c < 5; ++c) {
      if (opl) fm(c, static_cast<uint8_t>(0xB0 + c), static_cast<uint8_t>((bar & 7) << 2));
      else raw({0x52, 0x28, static_cast<uint8_t>(c < 3 ? c : c + 1)});
    }
  }
  return s.end();
}

}  // namespace tonecap::bench
