#include "logs/vgm_writer.hpp"

#include "fm/opll_registers.hpp"
#include "fm/opll_to_opl2.hpp"
#include "presets/register_image.hpp"

namespace tonecap::gen {

std::vector<RegWrite> opnPatchWrites(unsigned c, const FmPatch& p) {
  std::vector<RegWrite> out;
  const uint8_t port = c >= 3 ? 1 : 0;
  const uint8_t ch = c % 3;
  for (unsigned s = 0; s < 4; ++s) {
    auto img = operatorImage(p.op[s]);
    for (unsigned r = 0; r < 7; ++r) out.push_back({port, static_cast<uint8_t>(0x30 + 0x10 * r + 4 * s + ch), img.reg[r]});
  }
  out.push_back({port, static_cast<uint8_t>(0xB0 + ch), regB0(p)});
  out.push_back({port, static_cast<uint8_t>(0xB4 + ch), static_cast<uint8_t>(0xC0 | regB4(p))});
  return out;
}

RegWrite opnKeyOn(unsigned c) { return {0, 0x28, static_cast<uint8_t>(0xF0 | (c < 3 ? c : c + 1))}; }

std::vector<RegWrite> opllPatchWrites(const FmPatch& p) {
  const std::array<uint8_t, 8> r = opllRegistersOf(p);
  std::vector<RegWrite> out;
  for (uint8_t reg = 0; reg < 8; ++reg) out.push_back({0, reg, r[reg]});
  return out;
}

namespace {

// The OPL slot offsets: a channel's modulator at (c / 3) * 8 + c % 3, its
// carrier three above.
constexpr uint8_t kPatchSlots[4] = {0x00, 0x03, 0x08, 0x0B};  // channels 0 and 3
constexpr uint8_t kBdSlots[2] = {0x10, 0x13};
constexpr uint8_t kStereo = 0x30, kRhythmMode = 0x20;

// 0x20, 0x40, 0x60, 0x80 and 0xE0 of the operator at `slot`.
void oplOperator(std::vector<RegWrite>& out, uint8_t slot, const FmOperator& o) {
  constexpr uint8_t kBase[5] = {0x20, 0x40, 0x60, 0x80, 0xE0};
  const std::array<uint8_t, 5> r = Opl2Patch::registers(o);
  for (unsigned i = 0; i < 5; ++i) out.push_back({0, static_cast<uint8_t>(kBase[i] + slot), r[i]});
}

}  // namespace

uint8_t oplDrumSlot(Rhythm drum) {
  switch (drum) {
    case Rhythm::HH: return 0x11;
    case Rhythm::SD: return 0x14;
    case Rhythm::TOM: return 0x12;
    default: return 0x15;  // cym
  }
}

std::vector<RegWrite> oplPatchWrites(const FmPatch& p) {
  std::vector<RegWrite> out;
  out.push_back({1, 0x05, 0x01});
  out.push_back({1, 0x04, static_cast<uint8_t>(p.ops == 4 && p.rhythm == Rhythm::None ? 0x01 : 0x00)});
  const uint8_t fb = static_cast<uint8_t>((p.fb & 7) << 1);
  if (p.rhythm == Rhythm::None) {
    out.push_back({0, 0xBD, 0x00});
    for (unsigned s = 0; s < p.ops && s < 4; ++s) oplOperator(out, kPatchSlots[s], p.op[s]);
    if (p.ops == 4) {
      // The pair's connection: the first channel's cnt times 2 plus the second's.
      out.push_back({0, 0xC0, static_cast<uint8_t>(kStereo | fb | (p.alg >> 1 & 1))});
      out.push_back({0, 0xC3, static_cast<uint8_t>(kStereo | (p.alg & 1))});
    } else {
      out.push_back({0, 0xC0, static_cast<uint8_t>(kStereo | fb | (p.alg & 1))});
    }
    return out;
  }
  out.push_back({0, 0xBD, kRhythmMode});
  if (p.rhythm == Rhythm::BD) {
    oplOperator(out, kBdSlots[0], p.op[0]);
    oplOperator(out, kBdSlots[1], p.op[1]);
  } else {
    oplOperator(out, oplDrumSlot(p.rhythm), p.op[0]);
  }
  out.push_back({0, 0xC6, static_cast<uint8_t>(kStereo | (p.rhythm == Rhythm::BD ? fb | (p.alg & 1) : 0))});
  out.push_back({0, 0xC7, kStereo});
  out.push_back({0, 0xC8, kStereo});
  return out;
}

std::vector<RegWrite> oplKeyWrites(const FmPatch& p, uint8_t block, uint16_t fnum, bool on) {
  const uint8_t low = static_cast<uint8_t>(fnum), high = static_cast<uint8_t>((block & 7) << 2 | (fnum >> 8 & 3));
  if (p.rhythm == Rhythm::None) {
    if (!on) return {{0, 0xB0, high}};
    return {{0, 0xA0, low}, {0, 0xB0, static_cast<uint8_t>(0x20 | high)}};
  }
  if (!on) return {{0, 0xBD, kRhythmMode}};
  std::vector<RegWrite> out;
  for (uint8_t c = 6; c < 9; ++c) {
    out.push_back({0, static_cast<uint8_t>(0xA0 + c), low});
    out.push_back({0, static_cast<uint8_t>(0xB0 + c), high});
  }
  out.push_back({0, 0xBD, static_cast<uint8_t>(kRhythmMode | oplDrumBit(p.rhythm))});
  return out;
}

VgmBuilder::VgmBuilder(uint32_t version, uint32_t dataOffset) : version_(version), dataOffset_(dataOffset) {}

VgmBuilder& VgmBuilder::raw(std::initializer_list<uint8_t> bytes) {
  commands_.insert(commands_.end(), bytes);
  return *this;
}
VgmBuilder& VgmBuilder::raw(const std::vector<uint8_t>& bytes) {
  commands_.insert(commands_.end(), bytes.begin(), bytes.end());
  return *this;
}
VgmBuilder& VgmBuilder::ym(uint8_t port, uint8_t reg, uint8_t value) {
  return raw({static_cast<uint8_t>(port ? 0x53 : 0x52), reg, value});
}
VgmBuilder& VgmBuilder::opll(uint8_t reg, uint8_t value, bool second) {
  return raw({static_cast<uint8_t>(second ? 0xA1 : 0x51), reg, value});
}
VgmBuilder& VgmBuilder::opl3(uint8_t port, uint8_t reg, uint8_t value) {
  return raw({static_cast<uint8_t>(port ? 0x5F : 0x5E), reg, value});
}
VgmBuilder& VgmBuilder::clocks(std::initializer_list<std::pair<uint8_t, uint32_t>> fields) {
  clocks_.assign(fields.begin(), fields.end());
  return *this;
}
VgmBuilder& VgmBuilder::patch(unsigned c, const FmPatch& p) {
  for (const RegWrite& w : opnPatchWrites(c, p)) ym(w.port, w.reg, w.value);
  return *this;
}
VgmBuilder& VgmBuilder::keyOn(unsigned c) {
  const RegWrite w = opnKeyOn(c);
  return ym(w.port, w.reg, w.value);
}
VgmBuilder& VgmBuilder::keyOff(unsigned c) { return ym(0, 0x28, static_cast<uint8_t>(c < 3 ? c : c + 1)); }
VgmBuilder& VgmBuilder::wait(uint16_t n) { return raw({0x61, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)}); }
VgmBuilder& VgmBuilder::end() { return raw({0x66}); }

static void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

std::vector<uint8_t> VgmBuilder::build() const {
  const size_t start = version_ < 0x150 ? 0x40 : 0x34 + size_t{dataOffset_};
  std::vector<uint8_t> v(std::max<size_t>(start, 0x40), 0);
  v[0] = 'V', v[1] = 'g', v[2] = 'm', v[3] = ' ';
  put32(v, 0x08, version_);
  for (const auto& [at, clock] : clocks_) put32(v, at, clock);
  if (version_ >= 0x150) put32(v, 0x34, dataOffset_);
  v.resize(start);
  v.insert(v.end(), commands_.begin(), commands_.end());
  put32(v, 0x04, static_cast<uint32_t>(v.size() - 4));
  return v;
}

}  // namespace tonecap::gen
