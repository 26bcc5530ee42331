// Writes the bundled example files that `make run` processes: a few hand-made
// instruments played the way game music plays them (volume by carrier level,
// an LFO variant, DAC drums on channel 6), and a YM2413 tune of user-patch
// and ROM voices.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/gen_data.hpp"

using namespace tonecap;
using gen::VgmBuilder;

namespace {

FmOperator op(uint8_t dt, uint8_t mul, uint8_t tl, uint8_t rs, uint8_t ar, uint8_t d1r, uint8_t d2r, uint8_t d1l,
        uint8_t rr, uint8_t am = 0, uint8_t ssg_eg = 0) {
  return FmOperator{.dt = dt, .mul = mul, .tl = tl, .rs = rs, .ar = ar, .am = am, .d1r = d1r, .d2r = d2r, .d1l = d1l, .rr = rr, .ssg_eg = ssg_eg};
}

// Slot order: operators 1, 3, 2, 4.
FmPatch slapBass() {
  FmPatch p;
  p.alg = 0, p.fb = 6;
  p.op = {op(3, 0, 0x1C, 2, 31, 12, 4, 4, 9), op(0, 1, 0x24, 1, 31, 9, 3, 3, 8),
          op(7, 0, 0x18, 1, 31, 14, 5, 5, 9), op(0, 1, 0x00, 1, 31, 7, 6, 2, 10)};
  return p;
}
FmPatch brassLead() {
  FmPatch p;
  p.alg = 4, p.fb = 5;
  p.op = {op(1, 1, 0x22, 0, 24, 6, 2, 3, 6), op(5, 1, 0x08, 0, 20, 4, 1, 2, 7),
          op(1, 2, 0x28, 0, 26, 8, 3, 4, 6), op(0, 1, 0x06, 0, 22, 3, 1, 1, 7)};
  return p;
}
FmPatch electricPiano() {
  FmPatch p;
  p.alg = 5, p.fb = 7;
  p.op = {op(0, 14, 0x26, 1, 31, 10, 2, 6, 5), op(3, 1, 0x10, 1, 31, 8, 3, 3, 5),
          op(7, 1, 0x12, 1, 31, 8, 3, 3, 5), op(0, 1, 0x0E, 1, 31, 6, 3, 3, 5)};
  return p;
}
FmPatch stringPad(bool vibrato) {
  FmPatch p;
  p.alg = 2, p.fb = 4;
  p.op = {op(2, 1, 0x2A, 0, 14, 2, 0, 1, 4, vibrato), op(6, 2, 0x30, 0, 16, 3, 0, 2, 4),
          op(0, 1, 0x1E, 0, 18, 2, 1, 1, 4), op(0, 1, 0x0A, 0, 12, 1, 0, 1, 5, vibrato)};
  if (vibrato) p.fms = 3, p.ams = 1;
  return p;
}

void note(VgmBuilder& b, unsigned c, uint16_t fnum, uint8_t block, uint16_t len) {
  const uint8_t port = c >= 3 ? 1 : 0, ch = c % 3;
  b.ym(port, static_cast<uint8_t>(0xA4 + ch), static_cast<uint8_t>(block << 3 | fnum >> 8));
  b.ym(port, static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(fnum));
  b.keyOn(c).wait(len).keyOff(c).wait(len / 4);
}

void save(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                          static_cast<std::streamsize>(bytes.size()));
  std::printf("wrote %s (%zu bytes)\n", p.string().c_str(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = argc > 1 ? argv[1] : "examples";
  std::filesystem::create_directories(dir);

  // 1. A bass line, a lead whose volume swells through carrier levels, and
  //    DAC drums on channel 6 (its key-ons are ignored while the DAC plays).
  {
    VgmBuilder b(0x171, 0xCC);
    b.ym(0, 0x22, 0x00).ym(0, 0x27, 0x00);
    std::vector<uint8_t> drum = {0x67, 0x66, 0x00, 32, 0, 0, 0};
    for (int i = 0; i < 32; ++i) drum.push_back(static_cast<uint8_t>(128 + (i % 8 < 4 ? 90 - i * 2 : -90 + i * 2)));
    b.raw(drum).ym(0, 0x2B, 0x80);
    b.patch(0, slapBass()).patch(1, brassLead()).patch(5, electricPiano());
    for (int bar = 0; bar < 4; ++bar) {
      note(b, 0, 0x284, 2, 4000);
      b.raw({0xE0, 0, 0, 0, 0});
      for (int i = 0; i < 8; ++i) b.raw({0x87});
      note(b, 5, 0x2D0, 4, 2000);  // channel 6 key-on while the DAC plays
      // The lead gets louder: only its carriers' levels change.
      FmPatch lead = brassLead();
      lead.op[2].tl = static_cast<uint8_t>(0x28 - 6 * bar);
      lead.op[3].tl = static_cast<uint8_t>(0x06 - std::min(bar, 2) * 3);
      b.ym(0, 0x49, lead.op[2].tl).ym(0, 0x4D, lead.op[3].tl);
      note(b, 1, 0x32C, 4, 6000);
    }
    save(dir / "example-1.vgm", b.end().build());
  }

  // 2. gzip form: a piano on channel 4, then a string pad that gains an LFO
  //    variant (vibrato and tremolo) halfway; PSG writes in between.
  {
    VgmBuilder b(0x161, 0x4C);
    b.ym(0, 0x22, 0x0B);  // LFO on
    b.patch(3, electricPiano()).patch(2, stringPad(false));
    for (int i = 0; i < 3; ++i) {
      b.raw({0x50, static_cast<uint8_t>(0x90 | i)});
      note(b, 3, 0x26A, 4, 3000);
      note(b, 2, 0x1FA, 3, 9000);
    }
    b.patch(2, stringPad(true));
    note(b, 2, 0x1FA, 3, 12000);
    gen::GzipOptions gz;
    gz.name = "example-2.vgm";
    save(dir / "example-2.vgz", gen::gzip(b.end().build(), gz));
  }

  // 3. An old version 1.10 file with the bass played softly (louder carrier
  //    attenuation) and a second bass variant with another feedback.
  {
    VgmBuilder b(0x110);
    FmPatch soft = slapBass();
    soft.op[3].tl = 0x20;
    FmPatch other = slapBass();
    other.fb = 3;
    b.patch(0, soft);
    note(b, 0, 0x284, 2, 4000);
    b.patch(0, other);
    note(b, 0, 0x284, 2, 4000);
    save(dir / "example-3.vgm", b.end().build());
  }

  // 4. An MSX tune on a YM2413: a user-patch lead that gets louder through
  //    the channel volume, over a ROM piano and a ROM flute.
  {
    VgmBuilder b;
    b.clocks({{0x10, 3579545}});
    //   reg  0x00/0x01: am vib egt ksr mul   0x02: ksl tl   0x03: ksl dc dm fb
    //        0x04/0x05: ar dr                0x06/0x07: sl rr
    const uint8_t lead[8] = {0x21, 0x21, 0x1A, 0x05, 0xF2, 0xD4, 0x25, 0x16};
    for (uint8_t reg = 0; reg < 8; ++reg) b.opll(reg, lead[reg]);
    // Channel c: instrument and volume (0x30), f-number (0x10, 0x20 bit 0),
    // block, then key-on (0x20 bit 4) held for `len` samples.
    auto opllNote = [&b](uint8_t c, uint8_t instrument, uint8_t volume, uint16_t fnum, uint8_t block,
                         uint16_t len) {
      b.opll(static_cast<uint8_t>(0x30 + c), static_cast<uint8_t>(instrument << 4 | volume));
      b.opll(static_cast<uint8_t>(0x10 + c), static_cast<uint8_t>(fnum));
      const auto high = static_cast<uint8_t>(block << 1 | fnum >> 8);
      b.opll(static_cast<uint8_t>(0x20 + c), static_cast<uint8_t>(0x10 | high)).wait(len);
      b.opll(static_cast<uint8_t>(0x20 + c), high).wait(len / 4);
    };
    const uint16_t scale[4] = {0x0AD, 0x0C2, 0x0DA, 0x102};  // C, D, E, G
    for (uint8_t bar = 0; bar < 4; ++bar) {
      opllNote(1, 3, 4, scale[bar], 3, 6000);                               // piano
      opllNote(0, 0, static_cast<uint8_t>(6 - 2 * bar), scale[3 - bar], 4, 9000);  // the lead
      opllNote(2, 4, 3, scale[bar], 5, 4000);                               // flute
    }
    save(dir / "example-4.vgm", b.end().build());
  }
  return 0;
}
