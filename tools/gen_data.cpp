#include "tools/gen_data.hpp"

#include <random>
#include <zlib.h>

namespace tonecap::gen {

static void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

std::vector<uint8_t> gzip(const std::vector<uint8_t>& data, const GzipOptions& o) {
  std::vector<uint8_t> out = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
  uint8_t flg = 0;
  if (!o.extra.empty()) {
    flg |= 0x04;
    out.push_back(static_cast<uint8_t>(o.extra.size()));
    out.push_back(static_cast<uint8_t>(o.extra.size() >> 8));
    out.insert(out.end(), o.extra.begin(), o.extra.end());
  }
  if (!o.name.empty()) {
    flg |= 0x08;
    out.insert(out.end(), o.name.begin(), o.name.end());
    out.push_back(0);
  }
  if (!o.comment.empty()) {
    flg |= 0x10;
    out.insert(out.end(), o.comment.begin(), o.comment.end());
    out.push_back(0);
  }
  if (o.headerCrc) {
    flg |= 0x02;
    out.push_back(0x12), out.push_back(0x34);
  }
  out[3] = flg;

  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> packed(deflateBound(&zs, static_cast<uLong>(data.size())));
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = packed.data();
  zs.avail_out = static_cast<uInt>(packed.size());
  deflate(&zs, Z_FINISH);
  packed.resize(zs.total_out);
  deflateEnd(&zs);
  out.insert(out.end(), packed.begin(), packed.end());

  uint32_t crc = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
  if (o.badCrc) crc ^= 0xDEADBEEF;
  size_t at = out.size();
  out.resize(at + 8);
  put32(out, at, crc);
  put32(out, at + 4, static_cast<uint32_t>(data.size()));
  return out;
}

FmPatch oplSine(uint8_t ops) {
  FmPatch p;
  p.family = Family::OPL;
  p.ops = ops;
  for (unsigned s = 0; s < ops; ++s) p.op[s] = FmOperator{.mul = 1, .tl = 63, .ar = 15, .rr = 8, .egt = 1};
  p.op[ops - 1u].tl = 0;
  return p;
}

FmPatch samplePatch(unsigned seed) {
  std::mt19937 rng(seed * 7919u + 13u);
  auto r = [&rng](unsigned n) { return static_cast<uint8_t>(rng() % n); };
  FmPatch p;
  for (auto& o : p.op) {
    o.dt = r(8);
    o.mul = r(16);
    o.tl = r(127);
    o.rs = r(4);
    o.ar = static_cast<uint8_t>(1 + r(31));
    o.am = r(2);
    o.d1r = r(32);
    o.d2r = r(32);
    o.d1l = r(16);
    o.rr = r(16);
    o.ssg_eg = r(16);
  }
  p.alg = r(8);
  p.fb = r(8);
  p.fms = r(8);
  p.ams = r(4);
  return p;
}

}  // namespace tonecap::gen
