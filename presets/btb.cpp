// BTB: a BambooTracker bank of FM instruments, file version 1.2.0. Numbers
// little-endian; every offset field counts from its own first byte to the
// end of what it covers.
//
//   offset  size  value
//   0       16    "BambooTrackerBnk"
//   16      4     offset to the end of the file
//   20      4     file version, BCD: 0x00010200
//   24      8     "INSTRMNT"
//   32      4     offset to the end of the instrument section
//   36      1     instrument count N (at most 128)
//   37            N instruments, instrument i:
//           1     instrument number: i
//           4     offset to the end of this instrument
//           4     name length L, then L bytes of name (UTF-8, no terminator)
//           1     0x00: FM instrument
//           1     envelope number: i
//           1     LFO number: i, with bit 7 set when it uses no LFO
//           38    sequence numbers of AL, FB and of AR DR SR RR SL TL KS ML DT
//                 for operators 1-4: 0x80, none
//           1     arpeggio sequence: 0x80, none
//           1     pitch sequence: 0x80, none
//           1     envelope reset flags: 0
//           4     arpeggio sequences of operators 1-4 (FM3 expansion): 0x80
//           4     pitch sequences of operators 1-4: 0x80
//   ...     8     "INSTPROP"
//           4     offset to the end of the property section
//   FM envelopes:
//           1     0x00
//           1     N
//                 per instrument i: index i, offset to the block's end (26),
//                 then alg << 4 | fb and 6 bytes for each of operators 1, 2,
//                 3, 4 (presets/bt_envelope.hpp)
//   FM LFOs, only when an instrument uses one (fms, ams or an am bit):
//           1     0x01
//           1     how many use one
//                 per instrument i that does: index i, offset to the block's
//                 end (4), then frequency << 4 | fms, am bits << 4 | ams,
//                 start delay (presets/bt_envelope.hpp)
//
// Version 1.2.0 is the newest whose FM part every reader of the format takes;
// 1.3.0 added a pan sequence byte per instrument, which an FM bank without
// sequences does not need. The reader numbers the envelopes and LFOs it
// takes by 7 bits: a bank holds at most 128 instruments.
#include <algorithm>
#include <array>

#include "presets/bt_envelope.hpp"
#include "presets/presets.hpp"
#include "presets/reader.hpp"

namespace tonecap {

namespace {

constexpr uint32_t kBtbVersion = 0x00010200;
constexpr size_t kBtbMaxInstruments = 128;
constexpr size_t kSequenceNumbers = 38 + 1 + 1;  // operator sequences, arpeggio, pitch

}  // namespace

std::vector<uint8_t> btbBytes(std::span<const NamedPatch> patches) {
  patches = patches.first(std::min(patches.size(), kBtbMaxInstruments));
  std::vector<uint8_t> b;
  b.reserve(64 + 128 * patches.size());  // the whole file in one allocation, names aside
  bt::putText(b, "BambooTrackerBnk");
  const size_t eofAt = b.size();
  bt::put32(b, 0);
  bt::put32(b, kBtbVersion);

  bt::putText(b, "INSTRMNT");
  const size_t instAt = b.size();
  bt::put32(b, 0);
  b.push_back(static_cast<uint8_t>(patches.size()));
  for (size_t i = 0; i < patches.size(); ++i) {
    const FmPatch& p = patches[i].patch->patch;
    const std::string_view name = patches[i].name;
    const auto n = static_cast<uint8_t>(i);
    b.push_back(n);
    const size_t blockAt = b.size();
    bt::put32(b, 0);
    bt::put32(b, static_cast<uint32_t>(name.size()));
    bt::putText(b, name);
    b.push_back(0x00);  // FM
    b.push_back(n);     // envelope
    b.push_back(usesBtLfo(p) ? n : static_cast<uint8_t>(0x80 | n));
    b.insert(b.end(), kSequenceNumbers, 0x80);
    b.push_back(0x00);             // no envelope reset
    b.insert(b.end(), 8, 0x80);    // no operator arpeggio or pitch sequence
    bt::set32(b, blockAt, static_cast<uint32_t>(b.size() - blockAt));
  }
  bt::set32(b, instAt, static_cast<uint32_t>(b.size() - instAt));

  bt::putText(b, "INSTPROP");
  const size_t propAt = b.size();
  bt::put32(b, 0);
  if (!patches.empty()) {
    b.push_back(0x00);  // FM envelopes
    b.push_back(static_cast<uint8_t>(patches.size()));
    for (size_t i = 0; i < patches.size(); ++i) {
      b.push_back(static_cast<uint8_t>(i));
      b.push_back(26);
      putBtEnvelope(b, patches[i].patch->patch);
    }
  }
  const size_t lfos = static_cast<size_t>(
      std::count_if(patches.begin(), patches.end(), [](const NamedPatch& n) { return usesBtLfo(n.patch->patch); }));
  if (lfos) {
    b.push_back(0x01);  // FM LFOs
    b.push_back(static_cast<uint8_t>(lfos));
    for (size_t i = 0; i < patches.size(); ++i) {
      if (!usesBtLfo(patches[i].patch->patch)) continue;
      b.push_back(static_cast<uint8_t>(i));
      b.push_back(4);
      putBtLfo(b, patches[i].patch->patch);
    }
  }
  bt::set32(b, propAt, static_cast<uint32_t>(b.size() - propAt));
  bt::set32(b, eofAt, static_cast<uint32_t>(b.size() - eofAt));
  return b;
}

bool sniffBtb(std::span<const uint8_t> bytes) { return rd::startsWith(bytes, "BambooTrackerBnk"); }

// Every version's layout: each instrument up to its envelope and LFO
// numbers (FM), then the property subsections, each a count of blocks of
// an index and an offset to the block's end.
ReadResult readBtb(std::span<const uint8_t> bytes) {
  rd::Cursor in(bytes);
  uint32_t version = 0;
  if (std::string why = bt::readHead(in, bytes, "BambooTrackerBnk", version); !why.empty()) return rd::refused(why);
  const size_t instEnd = bt::sectionEnd(in, "INSTRMNT", bytes.size());
  if (!instEnd) return rd::refused("instrument section damaged");
  const uint8_t count = in.u8();
  struct Instrument {
    uint8_t index, envelope, lfo;
    std::string name;
  };
  std::vector<Instrument> instruments;
  ReadResult r;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t index = in.u8();
    const size_t at = in.pos();
    const uint32_t offset = in.le32();
    if (!in.ok() || offset < 9 || offset > instEnd - at)
      return rd::refused(rd::entryWhere(i) + "runs past the instrument section");
    const uint32_t nameLength = in.le32();
    const auto name = in.take(nameLength);
    const uint8_t type = in.u8();
    if (!in.ok() || in.pos() > at + offset) return rd::refused(rd::entryWhere(i) + "its name runs past its block");
    if (type == 0x00) {
      const uint8_t envelope = in.u8(), lfo = in.u8();
      if (!in.ok() || in.pos() > at + offset) return rd::refused(rd::entryWhere(i) + "runs past its block");
      instruments.push_back({index, envelope, lfo, rd::nameText(name)});
    } else {
      r.notes.push_back("entry " + std::to_string(index) + ": not an FM instrument, left out");
    }
    in.seek(at + offset);
  }
  in.seek(instEnd);
  const size_t propEnd = bt::sectionEnd(in, "INSTPROP", bytes.size());
  if (!propEnd) return rd::refused("property section damaged");
  std::array<const uint8_t*, 128> envelopes{}, lfos{};
  while (in.pos() < propEnd) {
    const uint8_t id = in.u8();
    const uint8_t blocks = in.u8();
    const size_t width = bt::offsetBytes(id);
    if (!width) return rd::refused("property subsection " + std::to_string(id) + " unknown");
    for (size_t b = 0; b < blocks; ++b) {
      const uint8_t index = in.u8();
      const size_t at = in.pos();
      uint32_t offset = 0;
      for (size_t k = 0; k < width; ++k) offset |= uint32_t{in.u8()} << (8 * k);
      if (!in.ok() || offset < width || offset > propEnd - at)
        return rd::refused("property subsection " + std::to_string(id) + " runs past its section");
      if (id == 0x00 && offset >= 26) envelopes[index & 0x7F] = &bytes[at + 1];
      if (id == 0x01 && offset >= 4) lfos[index & 0x7F] = &bytes[at + 1];
      in.seek(at + offset);
    }
    if (!in.ok()) return rd::refused("property section runs past the end of the file");
  }
  r.detail = rd::versionText(bt::versionText(version));
  for (const Instrument& ins : instruments) {
    const uint8_t* envelope = envelopes[ins.envelope & 0x7F];
    if (!envelope) {
      r.notes.push_back("entry " + std::to_string(ins.index) + ": FM envelope " + std::to_string(ins.envelope) +
                        " missing, left out");
      continue;
    }
    ReadEntry e;
    e.patch = getBtEnvelope(envelope);
    if (!(ins.lfo & 0x80) && lfos[ins.lfo & 0x7F]) getBtLfo(e.patch, lfos[ins.lfo & 0x7F]);
    e.name = ins.name;
    e.entry = ins.index;
    r.entries.push_back(std::move(e));
  }
  return r;
}

}  // namespace tonecap
