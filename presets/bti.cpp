// BTI: a BambooTracker FM instrument, file version 1.4.0. Numbers
// little-endian; every offset field counts from its own first byte to the
// end of what it covers.
//
//   offset  size  value
//   0       16    "BambooTrackerIst"
//   16      4     offset to the end of the file
//   20      4     file version, BCD: 0x00010400
//   24      8     "INSTRMNT"
//   32      4     offset to the end of the instrument section
//   36      4     name length N, then N bytes of name (no terminator)
//   40+N    1     0x00: FM instrument
//           1     envelope reset flags: 0
//           10    arpeggio and pitch sequences (all, op 1-4): 0x80, none
//           8     "INSTPROP"
//           4     offset to the end of the property section
//   FM envelope:
//           1     0x00
//           1     offset to its end: 26
//           25    alg << 4 | fb, and 6 bytes for each of operators 1, 2, 3, 4
//                 (presets/bt_envelope.hpp)
//   FM LFO, only when fms, ams or an am bit is set:
//           1     0x01
//           1     offset to its end: 4
//           3     frequency << 4 | fms, am bits << 4 | ams, start delay
//                 (presets/bt_envelope.hpp)
//
// Version 1.4.0 is the newest that every reader of the format takes; nothing
// of this layout changed after it.
#include <string>

#include "presets/bt_envelope.hpp"
#include "presets/presets.hpp"
#include "presets/reader.hpp"

namespace tonecap {

namespace {

constexpr uint32_t kBtiVersion = 0x00010400;

}  // namespace

std::vector<uint8_t> btiBytes(const FmPatch& p, std::string_view name) {
  std::vector<uint8_t> b;
  b.reserve(256);  // the whole file in one allocation
  bt::putText(b, "BambooTrackerIst");
  const size_t eofAt = b.size();
  bt::put32(b, 0);
  bt::put32(b, kBtiVersion);

  bt::putText(b, "INSTRMNT");
  const size_t instAt = b.size();
  bt::put32(b, 0);
  bt::put32(b, static_cast<uint32_t>(name.size()));
  bt::putText(b, name);
  b.push_back(0x00);                 // FM
  b.push_back(0x00);                 // no envelope reset
  b.insert(b.end(), 10, 0x80);       // no arpeggio, no pitch sequence
  bt::set32(b, instAt, static_cast<uint32_t>(b.size() - instAt));

  bt::putText(b, "INSTPROP");
  const size_t propAt = b.size();
  bt::put32(b, 0);

  b.push_back(0x00);  // FM envelope
  b.push_back(26);
  putBtEnvelope(b, p);
  if (usesBtLfo(p)) {
    b.push_back(0x01);  // FM LFO
    b.push_back(4);
    putBtLfo(b, p);
  }
  bt::set32(b, propAt, static_cast<uint32_t>(b.size() - propAt));
  bt::set32(b, eofAt, static_cast<uint32_t>(b.size() - eofAt));
  return b;
}

bool sniffBti(std::span<const uint8_t> bytes) { return rd::startsWith(bytes, "BambooTrackerIst"); }

// Every version's layout: the instrument section up to its type byte, then
// the property subsections, of which the FM envelope and LFO are taken.
ReadResult readBti(std::span<const uint8_t> bytes) {
  rd::Cursor in(bytes);
  uint32_t version = 0;
  if (std::string why = bt::readHead(in, bytes, "BambooTrackerIst", version); !why.empty()) return rd::refused(why);
  const size_t instEnd = bt::sectionEnd(in, "INSTRMNT", bytes.size());
  if (!instEnd) return rd::refused("instrument section damaged");
  const uint32_t nameLength = in.le32();
  const auto name = in.take(nameLength);
  const uint8_t type = in.u8();
  if (!in.ok() || in.pos() > instEnd) return rd::refused("the name runs past the instrument section");
  if (type != 0x00) return rd::refused("not an FM instrument (type " + std::to_string(type) + ")");
  in.seek(instEnd);
  const size_t propEnd = bt::sectionEnd(in, "INSTPROP", bytes.size());
  if (!propEnd) return rd::refused("property section damaged");
  ReadEntry e;
  e.name = rd::nameText(name);
  const uint8_t* envelope = nullptr;
  const uint8_t* lfo = nullptr;
  while (in.pos() < propEnd) {
    const uint8_t id = in.u8();
    const size_t width = bt::offsetBytes(id);
    if (!width) return rd::refused("property subsection " + std::to_string(id) + " unknown");
    const size_t at = in.pos();
    uint32_t offset = 0;
    for (size_t k = 0; k < width; ++k) offset |= uint32_t{in.u8()} << (8 * k);
    if (!in.ok() || offset < width || offset > propEnd - at)
      return rd::refused("property subsection " + std::to_string(id) + " runs past its section");
    if (id == 0x00 && offset >= 26) envelope = &bytes[at + 1];
    if (id == 0x01 && offset >= 4) lfo = &bytes[at + 1];
    in.seek(at + offset);
  }
  if (!envelope) return rd::refused("no FM envelope");
  e.patch = getBtEnvelope(envelope);
  if (lfo) getBtLfo(e.patch, lfo);
  ReadResult r;
  r.detail = rd::versionText(bt::versionText(version));
  r.entries.push_back(e);
  return r;
}

}  // namespace tonecap
