// DMP: 51 bytes, one parameter per byte.
//
//   offset     value
//   0-2        0x07 0x01 0x01  (file version 7, FM instrument, four operators)
//   3          fms
//   4          fb
//   5          alg
//   6          ams
//   7 + 11*s   operator group of slot s (operators 1, 3, 2, 4):
//     +0 mul  +1 tl  +2 ar  +3 d1r  +4 d1l  +5 rr  +6 am  +7 rs
//     +8 dt_signed + 3  +9 d2r  +10 ssg_eg
#include <string>

#include "opn/register_image.hpp"
#include "presets/presets.hpp"
#include "util/fileio.hpp"

namespace tonecap {

std::vector<uint8_t> dmpBytes(const ins_t& p) {
  std::vector<uint8_t> b(51, 0);
  b[0] = 0x07;
  b[1] = 0x01;
  b[2] = 0x01;
  b[3] = p.fms;
  b[4] = p.fb;
  b[5] = p.alg;
  b[6] = p.ams;
  for (size_t s = 0; s < 4; ++s) {
    const op_t& o = p.op[s];
    uint8_t* g = &b[7 + 11 * s];
    g[0] = o.mul;
    g[1] = o.tl;
    g[2] = o.ar;
    g[3] = o.d1r;
    g[4] = o.d1l;
    g[5] = o.rr;
    g[6] = o.am;
    g[7] = o.rs;
    g[8] = detuneOffset(o);
    g[9] = o.d2r;
    g[10] = o.ssg_eg;
  }
  return b;
}

bool writeDmp(const ins_t& p, std::string_view basePath) {
  return writeWholeFile(std::string(basePath).append(formatExtension(DMP)), dmpBytes(p));
}

}  // namespace tonecap
