// BambooTracker module (.btm; BambooTracker's data/specs/mod_specs), as far
// as its FM instruments. Numbers little-endian; every offset field counts
// from its own first byte to the end of what it covers.
//
//   0     16  "BambooTrackerMod"   4 offset to the end   4 version (BCD)
//   then sections, each an 8-byte id and a 4-byte offset to its end:
//   "MODULE  "  skipped
//   "INSTRMNT"  1 count, then per instrument: 1 number, 4 offset to its end,
//               4 name length, the name (UTF-8), 1 type (0 FM), and for FM
//               1 envelope number, 1 LFO number (bit 7: none), sequences
//   "INSTPROP"  subsections: 1 id, 1 block count, then the blocks:
//               0x00 FM envelope: 1 index, 1 offset, alg << 4 | fb, then
//                    operators 1-4, 6 bytes each (presets/bt_envelope.hpp)
//               0x01 FM LFO: 1 index, 1 offset, frequency << 4 | fms,
//                    am bits (op 1 bit 4 ... op 4 bit 7) << 4 | ams, 1 delay
//               0x40 ADPCM sample: 1 index, 4 offset, ...
//               other (sequences): 1 index, 2 offset, ...
// An instrument's sequences change its fields while a note plays; the
// envelope is the voice they start from, and what is read.
#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "presets/read_bytes.hpp"
#include "presets/readers_modules.hpp"

namespace tonecap {
namespace {

constexpr std::string_view kMagic = "BambooTrackerMod";

struct Instrument {
  uint32_t number;
  std::string name;
  uint8_t envelope, lfo;
};

}  // namespace

bool sniffBambooModule(std::span<const uint8_t> head) { return ByteView{head}.startsWith(0, kMagic); }

ReadResult readBambooModule(std::span<const uint8_t> bytes) {
  const ByteView v{bytes};
  if (!v.startsWith(0, kMagic)) return refused("no \"BambooTrackerMod\" signature");
  if (!v.has(0, 24)) return refused("shorter than the 24-byte header");
  std::vector<Instrument> instruments;
  std::map<uint8_t, std::array<uint8_t, 25>> envelopes;
  std::map<uint8_t, std::array<uint8_t, 2>> lfos;
  bool sawInstruments = false, sawProperties = false;
  for (size_t at = 24; v.has(at, 12) && !(sawInstruments && sawProperties);) {
    const size_t end = at + 8 + size_t{v.u32le(at + 8)};
    if (end <= at + 8 || !v.has(0, end)) return refused("section at offset " + std::to_string(at) + " runs past the end");
    if (v.startsWith(at, "INSTRMNT")) {
      sawInstruments = true;
      if (!v.has(at + 12, 1)) return refused("the instrument section is cut short");
      const uint8_t count = v.u8(at + 12);
      size_t p = at + 13;
      for (unsigned i = 0; i < count; ++i) {
        if (p + 9 > end) return refused("instrument " + std::to_string(i) + " runs past its section");
        const size_t next = p + 1 + size_t{v.u32le(p + 1)};
        const uint32_t nameLength = v.u32le(p + 5);
        if (next > end || next <= p + 1 || nameLength > end - (p + 9) || p + 9 + nameLength + 1 > next)
          return refused("instrument " + std::to_string(i) + " runs past its section");
        Instrument ins{v.u8(p), std::string(reinterpret_cast<const char*>(&bytes[p + 9]), nameLength), 0, 0x80};
        const size_t type = p + 9 + nameLength;
        if (v.u8(type) == 0) {
          if (type + 3 > next) return refused("instrument " + std::to_string(i) + " is cut short");
          ins.envelope = v.u8(type + 1);
          ins.lfo = v.u8(type + 2);
          instruments.push_back(std::move(ins));
        }
        p = next;
      }
    } else if (v.startsWith(at, "INSTPROP")) {
      sawProperties = true;
      size_t p = at + 12;
      while (p + 2 <= end) {
        const uint8_t id = v.u8(p), count = v.u8(p + 1);
        p += 2;
        for (unsigned k = 0; k < count; ++k) {
          const size_t width = id == 0x00 || id == 0x01 ? 1 : id == 0x40 ? 4 : 2;
          if (p + 1 + width > end) return refused("property block " + std::to_string(id) + " runs past its section");
          const size_t length = width == 1 ? v.u8(p + 1) : width == 2 ? v.u16le(p + 1) : v.u32le(p + 1);
          const size_t next = p + 1 + length;
          if (next > end || length < width) return refused("property block " + std::to_string(id) + " runs past its section");
          if (id == 0x00 && length >= 26) std::copy_n(&bytes[p + 2], 25, envelopes[v.u8(p)].begin());
          if (id == 0x01 && length >= 4) lfos[v.u8(p)] = {v.u8(p + 2), v.u8(p + 3)};
          p = next;
        }
      }
    }
    at = end;
  }
  ReadResult r;
  for (const Instrument& ins : instruments) {
    const auto env = envelopes.find(ins.envelope);
    if (env == envelopes.end()) {
      r.notes.push_back("instrument " + std::to_string(ins.number) + ": its envelope " + std::to_string(ins.envelope) +
                        " is not in the file: skipped");
      continue;
    }
    const std::array<uint8_t, 25>& d = env->second;
    ReadEntry e;
    e.entry = ins.number;
    e.name = ins.name;
    FmPatch& p = e.patch;
    p.family = Family::OPN;
    p.ops = 4;
    p.alg = d[0] >> 4 & 7;
    p.fb = d[0] & 7;
    constexpr unsigned kSlots[4] = {0, 2, 1, 3};
    for (unsigned n = 0; n < 4; ++n) {
      const uint8_t* o = &d[1 + 6 * n];
      FmOperator& op = p.op[kSlots[n]];
      op.ar = o[0] & 31;
      op.rs = o[1] >> 5 & 3;
      op.d1r = o[1] & 31;
      op.dt = o[2] >> 5;
      op.d2r = o[2] & 31;
      op.d1l = o[3] >> 4;
      op.rr = o[3] & 15;
      op.tl = o[4] & 127;
      op.mul = o[5] & 15;
      op.ssg_eg = (o[5] & 0x80) ? 0 : static_cast<uint8_t>(8 | (o[5] >> 4 & 7));
      if (!(o[0] & 0x20)) op.tl = 127;  // an operator switched off is silent
    }
    if (!(ins.lfo & 0x80)) {
      const auto lfo = lfos.find(ins.lfo);
      if (lfo != lfos.end()) {
        p.fms = lfo->second[0] & 7;
        p.ams = lfo->second[1] & 3;
        for (unsigned n = 0; n < 4; ++n) p.op[kSlots[n]].am = lfo->second[1] >> (4 + n) & 1;
      }
    }
    r.entries.push_back(std::move(e));
  }
  return r;
}

}  // namespace tonecap
