#include "tools/log_writer.hpp"

#include <algorithm>
#include <zlib.h>

namespace tonecap::gen {
namespace {

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

}  // namespace

S98Builder::S98Builder(unsigned version) : version_(version) {}

S98Builder& S98Builder::device(uint32_t type, uint32_t clock) {
  devices_.emplace_back(type, clock);
  return *this;
}
S98Builder& S98Builder::write(unsigned device, unsigned port, uint8_t reg, uint8_t value) {
  return raw({static_cast<uint8_t>(2 * device + port), reg, value});
}
S98Builder& S98Builder::patch(unsigned device, unsigned c, const FmPatch& p) {
  for (const RegWrite& w : opnPatchWrites(c, p)) write(device, w.port, w.reg, w.value);
  return *this;
}
S98Builder& S98Builder::keyOn(unsigned device, unsigned c) {
  const RegWrite w = opnKeyOn(c);
  return write(device, w.port, w.reg, w.value);
}
S98Builder& S98Builder::sync() { return raw({0xFF}); }
S98Builder& S98Builder::syncs(uint32_t n) {
  uint32_t v = n - 2;
  commands_.push_back(0xFE);
  while (v > 0x7F) {
    commands_.push_back(static_cast<uint8_t>(0x80 | (v & 0x7F)));
    v >>= 7;
  }
  commands_.push_back(static_cast<uint8_t>(v));
  return *this;
}
S98Builder& S98Builder::end() { return raw({0xFD}); }
S98Builder& S98Builder::raw(std::initializer_list<uint8_t> bytes) {
  commands_.insert(commands_.end(), bytes);
  return *this;
}
S98Builder& S98Builder::compressedSize(uint32_t n) {
  compressedSize_ = n;
  return *this;
}
S98Builder& S98Builder::timer(uint32_t numerator, uint32_t denominator) {
  timerNumerator_ = numerator;
  timerDenominator_ = denominator;
  return *this;
}

S98Builder& S98Builder::title(std::string text) {
  title_ = std::move(text);
  return *this;
}

std::vector<uint8_t> S98Builder::build() const {
  const size_t entries = devices_.size() + (version_ == 2 ? 1 : 0);
  const size_t titleOffset = 0x20 + 16 * entries;
  const size_t dataOffset = titleOffset + (title_.empty() ? 0 : title_.size() + 1);
  std::vector<uint8_t> v(dataOffset, 0);
  if (!title_.empty()) {
    std::copy(title_.begin(), title_.end(), v.begin() + static_cast<std::ptrdiff_t>(titleOffset));
    put32(v, 0x10, static_cast<uint32_t>(titleOffset));
  }
  v[0] = 'S', v[1] = '9', v[2] = '8', v[3] = static_cast<uint8_t>('0' + version_);
  put32(v, 0x04, timerNumerator_);
  put32(v, 0x08, timerDenominator_);
  put32(v, 0x0C, compressedSize_);
  put32(v, 0x14, static_cast<uint32_t>(dataOffset));
  if (version_ == 3) put32(v, 0x1C, static_cast<uint32_t>(devices_.size()));
  for (size_t i = 0; i < devices_.size(); ++i) {
    put32(v, 0x20 + 16 * i, devices_[i].first);
    put32(v, 0x24 + 16 * i, devices_[i].second);
  }
  v.insert(v.end(), commands_.begin(), commands_.end());
  return v;
}

GymBuilder& GymBuilder::write(unsigned port, uint8_t reg, uint8_t value) {
  return raw({static_cast<uint8_t>(port ? 2 : 1), reg, value});
}
GymBuilder& GymBuilder::patch(unsigned c, const FmPatch& p) {
  for (const RegWrite& w : opnPatchWrites(c, p)) write(w.port, w.reg, w.value);
  return *this;
}
GymBuilder& GymBuilder::keyOn(unsigned c) {
  const RegWrite w = opnKeyOn(c);
  return write(w.port, w.reg, w.value);
}
GymBuilder& GymBuilder::psg(uint8_t value) { return raw({3, value}); }
GymBuilder& GymBuilder::wait() { return raw({0}); }
GymBuilder& GymBuilder::raw(std::initializer_list<uint8_t> bytes) {
  commands_.insert(commands_.end(), bytes);
  return *this;
}

std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

std::vector<uint8_t> gymx(const std::vector<uint8_t>& body, const GymxOptions& o) {
  std::vector<uint8_t> v(428, 0);
  v[0] = 'G', v[1] = 'Y', v[2] = 'M', v[3] = 'X';
  std::copy_n(o.song.begin(), std::min<size_t>(o.song.size(), 32), v.begin() + 0x04);
  std::copy_n(o.game.begin(), std::min<size_t>(o.game.size(), 32), v.begin() + 0x24);
  if (o.compress) {
    put32(v, 0x1A8, static_cast<uint32_t>(body.size()));
    std::vector<uint8_t> packed = zlibCompress(body);
    v.insert(v.end(), packed.begin(), packed.end());
  } else {
    v.insert(v.end(), body.begin(), body.end());
  }
  return v;
}

}  // namespace tonecap::gen
