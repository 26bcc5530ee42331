#include "fm/opll_to_opl2.hpp"

namespace tonecap {

std::array<uint8_t, 5> Opl2Patch::registers(const FmOperator& o) {
  return {static_cast<uint8_t>(o.am << 7 | o.vib << 6 | o.egt << 5 | o.ksr << 4 | (o.mul & 0x0F)),
          static_cast<uint8_t>((o.ksl & 3) << 6 | (o.tl & 0x3F)), static_cast<uint8_t>(o.ar << 4 | (o.d1r & 0x0F)),
          static_cast<uint8_t>(o.d1l << 4 | (o.rr & 0x0F)), static_cast<uint8_t>(o.ws & 7)};
}

FmPatch Opl2Patch::oplPatch() const {
  FmPatch p;
  p.family = Family::OPL;
  p.ops = 2;
  p.alg = cnt;
  p.fb = fb;
  p.op[0] = op[0];
  p.op[1] = op[1];
  return p;
}

FmOperator opl2Operator(const FmOperator& o, bool halfSine, uint8_t tl) {
  FmOperator q;
  q.am = o.am & 1;
  q.vib = o.vib & 1;
  q.egt = o.egt & 1;
  q.ksr = o.ksr & 1;
  q.mul = o.mul & 0x0F;
  q.ksl = opl2Ksl(o.ksl);
  q.tl = tl & 0x3F;
  q.ar = o.ar & 0x0F;
  q.d1r = o.d1r & 0x0F;
  q.d1l = o.d1l & 0x0F;
  q.rr = o.rr & 0x0F;
  q.ws = halfSine ? 1 : 0;
  return q;
}

Opl2Patch opl2FromOpll(const FmPatch& p, uint8_t volume) {
  Opl2Patch o;
  o.op[0] = opl2Operator(p.op[0], p.dm, p.op[0].tl);
  o.op[1] = opl2Operator(p.op[1], p.dc, static_cast<uint8_t>((volume & 0x0F) * 4));
  o.fb = p.fb & 7;
  o.cnt = 0;
  return o;
}

}  // namespace tonecap
