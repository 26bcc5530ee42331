// libFuzzer target for the preset writers: any patch, as register bytes
// decode to one, in every single-instrument format and in a GYB bank.
//
// Input: byte 0 picks the family (bit 0) and the number of bank
// instruments (the rest; see below); then one byte per patch field, masked to the
// field's width as a register decode would; what follows is the name.
// Missing bytes count as 0.
//
// Checked: every writer's output has its format's size; the bank, split into
// files of at most 128 instruments, has the right count, map and size in
// each file, and every name is whole or cut on a character boundary.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "presets/format.hpp"
#include "presets/gyb.hpp"
#include "presets/presets.hpp"

namespace {

using namespace tonecap;


class Reader {
public:
  explicit Reader(std::span<const uint8_t> d) : d_(d) {}
  uint8_t next(uint8_t mask) { return pos_ < d_.size() ? d_[pos_++] & mask : 0; }
  std::span<const uint8_t> rest() const { return d_.subspan(std::min(pos_, d_.size())); }

private:
  std::span<const uint8_t> d_;
  size_t pos_ = 0;
};

CapturedPatch patchFrom(Reader& r, Family family) {
  CapturedPatch c;
  c.keyOns = 1;
  FmPatch& p = c.patch;
  p.family = family;
  for (FmOperator& o : p.op) {
    o.dt = r.next(7);
    o.mul = r.next(15);
    o.tl = r.next(127);
    o.rs = r.next(3);
    o.ar = r.next(31);
    o.am = r.next(1);
    o.d1r = r.next(31);
    o.d2r = r.next(31);
    o.d1l = r.next(15);
    o.rr = r.next(15);
    if (family == Family::OPN)
      o.ssg_eg = r.next(15);
    else
      o.dt2 = r.next(3);
  }
  p.alg = r.next(7);
  p.fb = r.next(7);
  p.fms = r.next(7);
  p.ams = r.next(3);
  if (family == Family::OPM) {
    c.chip = {ChipType::YM2151, 0};
    c.lfo.lfrq = r.next(255);
    c.lfo.amd = r.next(127);
    c.lfo.pmd = r.next(127);
    c.lfo.wf = r.next(3);
    c.lfo.ne = r.next(1);
    c.lfo.nfrq = r.next(31);
  }
  return c;
}

struct FixedWriter {
  const char* name;
  std::vector<uint8_t> (*bytes)(const FmPatch&);
  size_t size;
};

constexpr FixedWriter kFixed[] = {
    {"vgi", vgiBytes, 43}, {"tfi", tfiBytes, 42}, {"tyi", tyiBytes, 32},
    {"eif", eifBytes, 29}, {"dmp", dmpBytes, 51}, {"y12", y12Bytes, 128},
};

// A stored name: a prefix of the given name, at most 255 bytes, cut only
// when the name is longer, and then on a UTF-8 character boundary (the byte
// after the cut starts a character), losing at most the three bytes of a
// character that did not fit. Bytes that are not UTF-8 (continuation bytes
// with no character start among the three before) are cut where the field
// ends.
void checkStoredName(std::span<const uint8_t> stored, std::string_view name) {
  FUZZ_CHECK(stored.size() <= 255 && stored.size() <= name.size());
  // One memcmp, not a compare per byte: libFuzzer would trace each one.
  FUZZ_CHECK(std::memcmp(stored.data(), name.data(), stored.size()) == 0);
  const size_t n = stored.size();
  if (n == name.size()) return;
  FUZZ_CHECK(name.size() > 255 && n >= 252);
  auto continues = [&](size_t i) { return (static_cast<uint8_t>(name[i]) & 0xC0) == 0x80; };
  if (continues(n)) FUZZ_CHECK(n == 255 && continues(252) && continues(253) && continues(254));
}

void checkBankFile(std::span<const NamedPatch> bank) {
  const std::vector<uint8_t> b = gybBytes(bank);
  const size_t count = bank.size();
  FUZZ_CHECK(b.size() >= 0x106 + 32 * count + count + 4);
  FUZZ_CHECK(b[0] == 0x1A && b[1] == 0x0C && b[2] == 2);
  FUZZ_CHECK(b[3] == count && count <= kGybMaxInstruments);
  FUZZ_CHECK(b[4] == 0);
  // The map: instrument i in slot i, 0xFF in every unused byte.
  std::array<uint8_t, 256> map;
  map.fill(0xFF);
  for (size_t i = 0; i < count; ++i) map[2 * i] = static_cast<uint8_t>(i);
  FUZZ_CHECK(std::memcmp(b.data() + 5, map.data(), map.size()) == 0);
  // The names: one length byte each, and exactly the trailer after them.
  size_t pos = 0x106 + 32 * count;
  for (size_t i = 0; i < count; ++i) {
    FUZZ_CHECK(pos < b.size() && pos + 1 + b[pos] <= b.size());
    checkStoredName({b.data() + pos + 1, b[pos]}, bank[i].name);
    pos += 1 + b[pos];
  }
  FUZZ_CHECK(pos + 4 == b.size());
  FUZZ_CHECK(b[pos] == 0 && b[pos + 1] == 0 && b[pos + 2] == 0 && b[pos + 3] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r({data, size});
  const uint8_t head = r.next(255);
  const Family family = head & 1 ? Family::OPM : Family::OPN;
  const CapturedPatch patch = patchFrom(r, family);
  const std::span<const uint8_t> nameBytes = r.rest();
  const std::string name(nameBytes.begin(), nameBytes.end());
  const std::string_view nameView = name;

  for (const FixedWriter& w : kFixed) FUZZ_CHECK(w.bytes(patch.patch).size() == w.size);
  // Every writer of the registry that takes the family; DMP, the one that
  // reads the options, in both of its versions.
  for (const FormatSpec& desc : formats())
    for (unsigned dmp : {7u, 11u})
      if (desc.single() && (dmp == 7 || desc.id == DMP) && takesFamily(desc, family, {dmp}))
        FUZZ_CHECK(!desc.bytes(patch, name, {dmp}).empty());

  // Mostly a few instruments; one input in 16 makes a bank of 120 to 247,
  // more than one file's worth.
  const size_t pick = head >> 1;
  const size_t instruments = pick >= 120 ? pick * 2 - 120 : 1 + pick % 8;
  // Names of every length, the long ones cut at 255 bytes in the file; views
  // of the one name, as a bank holds them.
  std::vector<NamedPatch> bank;
  bank.reserve(instruments);
  for (size_t i = 0; i < instruments; ++i) bank.push_back({&patch, i % 2 ? nameView : nameView.substr(0, i)});
  for (size_t first = 0; first < instruments; first += kGybMaxInstruments)
    checkBankFile(std::span<const NamedPatch>(bank).subspan(first, std::min(kGybMaxInstruments, instruments - first)));
  return 0;
}
