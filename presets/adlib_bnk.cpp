// AdLib instrument bank (.bnk), as the Visual Composer writes it (v1.0) and
// HMI's sound system reads it (v0.0).
//
//   offset  size  value
//   0       1     major version: 1 (AdLib), 0 (HMI)
//   1       1     minor version: 0
//   2       6     "ADLIB-"
//   8       2     records in use
//   10      2     records (n)
//   12      4     offset of the name records
//   16      4     offset of the instrument data
//   20      8     0
//
// Name record, 12 bytes: 2 index into the data (30 bytes each), 1 flag (0:
// unused; HMI: the drum's MIDI note), 9 name (zero-terminated).
//
// Instrument, 30 bytes: 1 percussive (0 melodic), 1 rhythm voice (6 bass
// drum ... 10 hi-hat), 13 modulator, 13 carrier, 1 modulator ws, 1 carrier
// ws. An operator, one byte per field: ksl mul fb ar sl egt dr rr tl am vib
// ksr con. fb is taken from the modulator; con 1 is FM (cnt 0) in v1.0 and
// the reverse in HMI's v0.0.
#include <string>

#include "presets/read_bytes.hpp"
#include "presets/readers_classic.hpp"

namespace tonecap {
namespace {

constexpr size_t kHeader = 28, kNameRecord = 12, kInstrument = 30;

FmOperator bnkOperator(const uint8_t* f, uint8_t ws) {
  FmOperator o;
  o.ksl = f[0] & 3;
  o.mul = f[1] & 15;
  o.ar = f[3] & 15;
  o.d1l = f[4] & 15;
  o.egt = f[5] ? 1 : 0;
  o.d1r = f[6] & 15;
  o.rr = f[7] & 15;
  o.tl = f[8] & 63;
  o.am = f[9] & 1;
  o.vib = f[10] & 1;
  o.ksr = f[11] ? 1 : 0;
  o.ws = ws & 7;
  return o;
}

}  // namespace

bool sniffAdlibBnk(std::span<const uint8_t> head) {
  const ByteView v{head};
  return v.startsWith(2, "ADLIB-") && v.has(0, kHeader) && head[0] <= 1;
}

ReadResult readAdlibBnk(std::span<const uint8_t> bytes) {
  const ByteView v{bytes};
  if (!v.has(0, kHeader)) return refused("shorter than the 28-byte bank header");
  if (!v.startsWith(2, "ADLIB-")) return refused("no \"ADLIB-\" signature");
  const bool hmi = bytes[0] == 0 && bytes[1] == 0;
  const uint32_t count = v.u16le(10);
  const uint32_t names = v.u32le(12), data = v.u32le(16);
  if (!v.has(names, size_t{count} * kNameRecord))
    return refused("the " + std::to_string(count) + " name records run past the end of the file");
  ReadResult r;
  r.entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t rec = names + size_t{i} * kNameRecord;
    const uint16_t index = v.u16le(rec);
    const uint8_t flag = bytes[rec + 2];
    if (!hmi && flag == 0) continue;  // an unused record
    const size_t at = data + size_t{index} * kInstrument;
    if (!v.has(at, kInstrument)) {
      r.notes.push_back("entry " + std::to_string(i) + " points at data past the end of the file: skipped");
      continue;
    }
    const uint8_t* d = &bytes[at];
    const FmOperator mod = bnkOperator(d + 2, d[28]), car = bnkOperator(d + 15, d[29]);
    const bool fm = d[14] != 0;
    const uint8_t cnt = hmi ? fm : !fm;
    FmPatch p = oplTwoOp(mod, car, static_cast<uint8_t>((d[4] & 7) << 1 | cnt));
    ReadEntry e;
    e.entry = i;
    e.name = fieldName(bytes.subspan(rec + 3, 9));
    if (d[0] != 0) {
      e.drum = true;
      const Rhythm drum = adlibRhythm(d[1]);
      if (drum != Rhythm::None) p = adlibDrum(p, drum);
    }
    if (hmi && flag != 0) {
      e.drum = true;
      e.fixedNote = flag & 127;
    }
    e.patch = p;
    r.entries.push_back(std::move(e));
  }
  return r;
}

}  // namespace tonecap
