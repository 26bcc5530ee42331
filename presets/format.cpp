#include "presets/format.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace tonecap {

namespace {

template <std::vector<uint8_t> (*F)(const FmPatch&)>
std::vector<uint8_t> unnamed(const CapturedPatch& p, std::string_view, const FormatOptions&) {
  return F(p.patch);
}
template <std::vector<uint8_t> (*F)(const FmPatch&, std::string_view)>
std::vector<uint8_t> named(const CapturedPatch& p, std::string_view name, const FormatOptions&) {
  return F(p.patch, name);
}
std::vector<uint8_t> opmText(const CapturedPatch& p, std::string_view name, const FormatOptions&) {
  return opmBytes(p, name);
}
std::vector<uint8_t> dmpForVersion(const CapturedPatch& p, std::string_view, const FormatOptions& options) {
  return options.dmpVersion >= 11 ? dmp11Bytes(p.patch) : dmpBytes(p.patch);
}

constexpr FamilySet kOpn = familyBit(Family::OPN);
constexpr FamilySet kOpm = familyBit(Family::OPM);
constexpr auto S = FormatKind::Single;
constexpr auto B = FormatKind::Bank;

constexpr std::array<FormatSpec, FormatCount> kFormats = {{
    {VGI, "vgi", "VGI", ".vgi", kOpn, kSsgEg, S, true, unnamed<vgiBytes>, nullptr, 0, {}},
    {TFI, "tfi", "TFI", ".tfi", kOpn, kSsgEg, S, true, unnamed<tfiBytes>, nullptr, 0, {}},
    {TYI, "tyi", "TYI", ".tyi", kOpn, kSsgEg, S, true, unnamed<tyiBytes>, nullptr, 0, {}},
    {EIF, "eif", "EIF", ".eif", kOpn, kSsgEg, S, true, unnamed<eifBytes>, nullptr, 0, {}},
    {DMP, "dmp", "DMP", ".dmp", kOpn | kOpm, kSsgEg, S, true, dmpForVersion, nullptr, 0, {}},
    {Y12, "y12", "Y12", ".y12", kOpn, kSsgEg, S, true, unnamed<y12Bytes>, nullptr, 0, {}},
    {GYB, "gyb", "GYB", ".gyb", kOpn, kSsgEg, B, false, nullptr, gybBytes, 128, "Genesis YM2612 Bank", 255},
    {OPM, "opm", "OPM", ".opm", kOpm, kDt2, S, true, opmText, nullptr, 0, {}},
    {FUI, "fui", "FUI", ".fui", kOpn | kOpm, kSsgEg | kDt2, S, false, named<fuiBytes>, nullptr, 0, {}},
    {OPNI, "opni", "OPNI", ".opni", kOpn, kSsgEg, S, false, named<opniBytes>, nullptr, 0, {}},
    {WOPN, "wopn", "WOPN", ".wopn", kOpn, kSsgEg, B, false, nullptr, wopnBytes, 0, {}, 31},
    {BTI, "bti", "BTI", ".bti", kOpn, kSsgEg, S, false, named<btiBytes>, nullptr, 0, {}},
    {BTB, "btb", "BTB", ".btb", kOpn, kSsgEg, B, false, nullptr, btbBytes, 128, {}},
    {FF, "ff", "FF", ".ff", kOpn, kSsgEg, B, false, nullptr, ffBytes, 256, {}, 7},
}};

constexpr bool inFormatOrder() {
  for (unsigned i = 0; i < FormatCount; ++i)
    if (kFormats[i].id != i) return false;
  return true;
}
static_assert(inFormatOrder(), "the registry lists the formats in Format order");

}  // namespace

FieldSet usedFields(const FmPatch& p) {
  FieldSet used = 0;
  for (const FmOperator& o : p.op) {
    if (o.ssg_eg) used |= kSsgEg;
    if (o.dt2) used |= kDt2;
  }
  return used;
}

std::span<const FormatSpec> formats() { return kFormats; }

const FormatSpec& formatSpec(Format f) { return kFormats[f]; }

const FormatSpec* findFormat(std::string_view key) {
  for (const FormatSpec& desc : kFormats) {
    if (desc.key.size() != key.size()) continue;
    if (std::equal(key.begin(), key.end(), desc.key.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
      return &desc;
  }
  return nullptr;
}

std::string formatKeyList() {
  std::string list;
  for (const FormatSpec& desc : kFormats) {
    if (!list.empty()) list += ", ";
    list += desc.key;
  }
  return list;
}

FormatFlags defaultFormatFlags() {
  FormatFlags flags{};
  for (const FormatSpec& desc : kFormats) flags[desc.id] = desc.defaultOn;
  return flags;
}

FieldSet storedFields(const FormatSpec& desc, const FormatOptions& options) {
  if (desc.id == DMP && options.dmpVersion >= 11) return desc.stores | kDt2;
  return desc.stores;
}

bool takesFamily(const FormatSpec& desc, Family f, const FormatOptions& options) {
  // A version 7 DMP has no system byte: its readers take it for a Genesis
  // instrument, so OPM masters wait for version 11.
  if (desc.id == DMP && f == Family::OPM && options.dmpVersion < 11) return false;
  return (desc.families & familyBit(f)) != 0;
}

FieldSet droppedFields(const FormatSpec& desc, const FmPatch& p, const FormatOptions& options) {
  if (!takesFamily(desc, p.family, options)) return 0;
  return static_cast<FieldSet>(usedFields(p) & ~storedFields(desc, options));
}

bool carries(const FormatSpec& desc, const FmPatch& p, const FormatOptions& options) {
  return takesFamily(desc, p.family, options) && droppedFields(desc, p, options) == 0;
}

std::string fieldNames(FieldSet fields) {
  if (fields == (kSsgEg | kDt2)) return "DT2 and SSG-EG";
  if (fields & kDt2) return "DT2";
  if (fields & kSsgEg) return "SSG-EG";
  return {};
}

}  // namespace tonecap
