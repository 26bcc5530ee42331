#include "opn/ym2612.hpp"

#include <cstring>

namespace tonecap {

void SubYM2612::reset() {
  for (auto& c : channel) c = ins_t{};
  // Every byte 0xFF: no decoded patch can equal it, so the first key-on of
  // every channel in a file reaches the list search.
  for (auto& c : last_captured) std::memset(static_cast<void*>(&c), 0xFF, sizeof c);
}

void SubYM2612::write(uint8_t port, uint8_t reg, uint8_t value, uint32_t file_id) {
  if (reg < 0x30) {
    if (port != 0) return;
    if (reg == 0x28) {
      static constexpr int8_t keyChannel[8] = {0, 1, 2, -1, 3, 4, 5, -1};
      int c = keyChannel[value & 7];
      if (c < 0) return;
      if (c == 5 && dac_enabled) return;
      if ((value & 0xF0) == 0) return;  // key-off
      captureOnKeyOn(static_cast<unsigned>(c), file_id);
    } else if (reg == 0x2B) {
      dac_enabled = (value & 0x80) != 0;
    }
    return;
  }
  if ((reg & 3) == 3) return;  // 0x33, 0x37, ...: no channel

  ins_t& ch = channel[(reg & 3) + 3u * (port & 1)];
  op_t& op = ch.op[(reg >> 2) & 3];
  switch (reg & 0xF0) {
    case 0x30:
      op.dt = (value >> 4) & 7;
      op.dt_signed = detuneSigned(op.dt);
      op.mul = value & 0x0F;
      break;
    case 0x40: op.tl = value & 0x7F; break;
    case 0x50:
      op.rs = (value >> 6) & 3;
      op.ar = value & 0x1F;
      break;
    case 0x60:
      op.am = (value >> 7) & 1;
      op.d1r = value & 0x1F;
      break;
    case 0x70: op.d2r = value & 0x1F; break;
    case 0x80:
      op.d1l = value >> 4;
      op.rr = value & 0x0F;
      break;
    case 0x90: op.ssg_eg = value & 0x0F; break;
    case 0xB0:
      if (reg <= 0xB2) {
        ch.alg = value & 7;
        ch.fb = (value >> 3) & 7;
      } else if (reg <= 0xB6) {
        ch.fms = value & 7;
        ch.ams = (value >> 4) & 3;
      }
      break;
    default: break;  // 0xA0 frequencies, 0xC0 and above: not part of a patch
  }
}

void SubYM2612::captureOnKeyOn(unsigned c, uint32_t file_id) {
  const ins_t& current = channel[c];
  if (current == last_captured[c]) return;
  if (findInstrument(current) < 0) addInstrument(current, file_id);
  last_captured[c] = current;
}

bool SubYM2612::isSilent(const ins_t& p) {
  bool allAr0 = true, allTl127 = true;
  for (const auto& o : p.op) {
    allAr0 = allAr0 && o.ar == 0;
    allTl127 = allTl127 && o.tl == 127;
  }
  return allAr0 || allTl127;
}

SubYM2612::PatchKey SubYM2612::keyOf(const ins_t& p) {
  PatchKey k{};
  size_t i = 0;
  for (const auto& o : p.op) {
    for (uint8_t b : {o.dt, static_cast<uint8_t>(o.dt_signed), o.mul, o.tl, o.rs, o.ar, o.am, o.d1r, o.d2r,
                      o.d1l, o.rr, o.ssg_eg})
      k[i++] = b;
  }
  k[i++] = p.alg;
  k[i++] = p.fb;
  k[i++] = p.fms;
  k[i++] = p.ams;
  return k;
}

size_t SubYM2612::PatchKeyHash::operator()(const PatchKey& k) const noexcept {
  // FNV-1a over the packed fields.
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : k) h = (h ^ b) * 1099511628211ull;
  return static_cast<size_t>(h ^ (h >> 32));
}

int64_t SubYM2612::findInstrument(const ins_t& patch) const {
  if (isSilent(patch)) return -1;
  auto it = index_.find(keyOf(patch));
  return it == index_.end() ? -1 : static_cast<int64_t>(it->second);
}

void SubYM2612::addInstrument(const ins_t& record, uint32_t file_id) {
  ins_t copy = record;
  copy.file_id = file_id;
  if (!isSilent(copy)) index_.try_emplace(keyOf(copy), static_cast<uint32_t>(instruments_.size()));
  instruments_.push_back(copy);
}

void SubYM2612::clearInstruments() {
  instruments_.clear();
  index_.clear();
}

}  // namespace tonecap
