// libFuzzer target for the OPL register class: the input is a stream of
// register writes, four bytes each,
//
//   byte 0   bits 2-0: the chip (YM3526, YM3812, Y8950, YMF262, YMF278B by
//            their order in the chip table's OPL rows), bit 3: the port
//   byte 1   the register
//   byte 2   the value
//   byte 3   bit 0: reset the chip before the write
//
// played into one register class per chip. Checked after every write: every
// voice keyed on has a patch of 1, 2 or 4 operators with every field in its
// register's range and the waveform within what the chip plays; a key-on is
// never reported for a voice that the chip's state says is not one (a
// four-operator pair's second channel); and equal keys always decode to
// equal patches (the capture's shortcut).
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "fm/opl_registers.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using namespace tonecap;

constexpr std::array<ChipType, 5> kOplChips = {ChipType::YM3526, ChipType::YM3812, ChipType::Y8950, ChipType::YMF262,
                                               ChipType::YMF278B};

void checkPatch(const OplRegisters& r, unsigned v) {
  const FmPatch p = r.patch(v);
  FUZZ_CHECK(p.family == Family::OPL);
  FUZZ_CHECK(p.ops == 1 || p.ops == 2 || p.ops == 4);
  FUZZ_CHECK(p.ops != 4 || isOpl3(r.chip().type));
  FUZZ_CHECK((p.rhythm == Rhythm::None) == (v < OplRegisters::kFirstDrum));
  FUZZ_CHECK(p.alg < (p.ops == 4 ? 4 : 2) && p.fb < 8);
  for (unsigned s = 0; s < 4; ++s) {
    const FmOperator& o = p.op[s];
    if (s >= p.ops) {
      FUZZ_CHECK(o == FmOperator{});
      continue;
    }
    FUZZ_CHECK(o.mul < 16 && o.tl < 64 && o.ksl < 4 && o.ar < 16 && o.d1r < 16 && o.d1l < 16 && o.rr < 16);
    FUZZ_CHECK(o.am < 2 && o.vib < 2 && o.egt < 2 && o.ksr < 2);
    FUZZ_CHECK((o.ws & ~r.waveformMask()) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::array<OplRegisters, kOplChips.size()> chips;
  for (size_t i = 0; i < chips.size(); ++i) chips[i].setChip({kOplChips[i], 0});
  std::map<std::pair<unsigned, OplRegisters::Key>, FmPatch> seen;
  for (size_t at = 0; at + 4 <= size; at += 4) {
    const size_t c = (data[at] & 7u) % chips.size();
    OplRegisters& r = chips[c];
    if (data[at + 3] & 1) r.reset();
    const uint8_t port = (data[at] >> 3) & 1;
    const uint8_t reg = data[at + 1];
    const uint32_t keyed = r.write(port, reg, data[at + 2]);
    FUZZ_CHECK(keyed < (1u << OplRegisters::kVoices));
    for (unsigned v = 0; v < OplRegisters::kVoices; ++v) {
      if (!(keyed >> v & 1)) continue;
      checkPatch(r, v);
      if (v < OplRegisters::kChannels) {
        const unsigned ch = v % 9;
        FUZZ_CHECK(!(ch >= 3 && ch < 6 && r.fourOp(v - 3)));  // a pair's second channel
      }
      const auto [it, fresh] = seen.try_emplace({c * 32 + v, r.key(v)}, r.patch(v));
      if (!fresh) FUZZ_CHECK(it->second == r.patch(v));
    }
    if (seen.size() > 4096) seen.clear();
  }
  return 0;
}
