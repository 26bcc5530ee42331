#include "presets/format.hpp"

#include "fm/opll_to_opl2.hpp"
#include "presets/text.hpp"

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
  if (p.patch.family == Family::OPLL) return dmpOpllBytes(p);
  return options.dmpVersion >= 11 ? dmp11Bytes(p.patch) : dmpBytes(p.patch);
}
std::vector<uint8_t> fuiForFamily(const CapturedPatch& p, std::string_view name, const FormatOptions&) {
  return p.patch.family == Family::OPLL ? fuiOpllBytes(p, name) : fuiBytes(p.patch, name);
}

// An OPLL master in the OPL formats: its nearest OPL2 patch
// (fm/opll_to_opl2.hpp), the carrier as loud as the loudest volume it was
// keyed with. What that patch cannot hold (the OPLL's envelope timing, its
// key-off release and sus bit, the fixed tremolo and vibrato depths, which
// an OPL player sets chip-wide, and a ROM voice's number: its fields are
// written, not which voice it was) is not a field `carries` weighs: the
// formats say "nearest OPL2 patch" for OPLL masters, as the README does.
// Drums stay out (the OPL formats do not store kDrum): an OPLL drum's
// sound needs every rhythm slot set as the ROM sets them, which no single
// OPL drum entry holds.
CapturedPatch oplForm(const CapturedPatch& c) {
  if (c.patch.family != Family::OPLL) return c;
  CapturedPatch o = c;
  o.patch = opl2FromOpll(c.patch, c.volume).oplPatch();
  return o;
}
template <std::vector<uint8_t> (*F)(const CapturedPatch&, std::string_view)>
std::vector<uint8_t> asOpl(const CapturedPatch& p, std::string_view name, const FormatOptions&) {
  return F(oplForm(p), name);
}
std::vector<uint8_t> woplAsOpl(std::span<const NamedPatch> patches) {
  std::vector<CapturedPatch> opl;
  opl.reserve(patches.size());  // no reallocation: `named` points into it
  std::vector<NamedPatch> named;
  named.reserve(patches.size());
  for (const NamedPatch& n : patches) {
    opl.push_back(oplForm(*n.patch));
    named.push_back({&opl.back(), n.name});
  }
  return woplBytes(named);
}

constexpr FamilySet kOpn = familyBit(Family::OPN);
constexpr FamilySet kOpm = familyBit(Family::OPM);
constexpr FamilySet kOpll = familyBit(Family::OPLL);
constexpr FamilySet kOpl = familyBit(Family::OPL);
constexpr FieldSet kOplShapes = kFourOp | kDrumOp;
// The OPL formats hold the OPL's two-bit KSL, which keeps every OPLL KSL.
constexpr auto S = FormatKind::Single;
constexpr auto B = FormatKind::Bank;
constexpr auto T = FormatKind::Text;

constexpr std::array<FormatSpec, FormatCount> kFormats = {{
    {VGI, "vgi", "VGI", ".vgi", kOpn, kSsgEg, S, true, unnamed<vgiBytes>, nullptr, 0, {}},
    {TFI, "tfi", "TFI", ".tfi", kOpn, kSsgEg, S, true, unnamed<tfiBytes>, nullptr, 0, {}},
    {TYI, "tyi", "TYI", ".tyi", kOpn, kSsgEg, S, true, unnamed<tyiBytes>, nullptr, 0, {}},
    {EIF, "eif", "EIF", ".eif", kOpn, kSsgEg, S, true, unnamed<eifBytes>, nullptr, 0, {}},
    {DMP, "dmp", "DMP", ".dmp", kOpn | kOpm | kOpll, kSsgEg, S, true, dmpForVersion, nullptr, 0, {}},
    {Y12, "y12", "Y12", ".y12", kOpn, kSsgEg, S, true, unnamed<y12Bytes>, nullptr, 0, {}},
    {GYB, "gyb", "GYB", ".gyb", kOpn, kSsgEg, B, false, nullptr, gybBytes, 128, "Genesis YM2612 Bank", 255},
    {OPM, "opm", "OPM", ".opm", kOpm, kDt2, S, true, opmText, nullptr, 0, {}},
    {FUI, "fui", "FUI", ".fui", kOpn | kOpm | kOpl | kOpll, kSsgEg | kDt2 | kOplShapes | kDrum | kKsl, S, false,
     fuiForFamily, nullptr, 0, {}},
    {OPNI, "opni", "OPNI", ".opni", kOpn, kSsgEg, S, false, named<opniBytes>, nullptr, 0, {}},
    {WOPN, "wopn", "WOPN", ".wopn", kOpn, kSsgEg, B, false, nullptr, wopnBytes, 0, {}, 31},
    {BTI, "bti", "BTI", ".bti", kOpn, kSsgEg, S, false, named<btiBytes>, nullptr, 0, {}},
    {SBI, "sbi", "SBI", ".sbi", kOpl | kOpll, kKsl, S, true, asOpl<sbiBytes>, nullptr, 0, {}},
    {OPLI, "opli", "OPLI", ".opli", kOpl | kOpll, kOplShapes | kKsl, S, true, asOpl<opliBytes>, nullptr, 0, {}},
    {WOPL, "wopl", "WOPL", ".wopl", kOpl | kOpll, kOplShapes | kKsl, B, false, nullptr, woplAsOpl, 0, {}, 31},
    {BTB, "btb", "BTB", ".btb", kOpn, kSsgEg, B, false, nullptr, btbBytes, 128, {}},
    {FF, "ff", "FF", ".ff", kOpn, kSsgEg, B, false, nullptr, ffBytes, 256, {}, 7},
    {TextPmd, "pmd", "PMD", ".mml", kOpn, 0, T, false, nullptr, nullptr, 0, {}, 0, &kPmdText},
    {TextMucom88, "mucom88", "MUCOM88", ".mml", kOpn, 0, T, false, nullptr, nullptr, 0, {}, 0, &kMucom88Text},
    {TextFmp7, "fmp7", "FMP7", ".mml", kOpn | kOpm, kDt2, T, false, nullptr, nullptr, 0, {}, 0, &kFmp7Text},
    {TextMml2vgm, "mml2vgm", "mml2vgm", ".mml", kOpn | kOpm, kSsgEg | kDt2, T, false, nullptr, nullptr, 0, {}, 0,
     &kMml2vgmText},
    {TextMxdrv, "mxdrv", "MXDRV", ".mml", kOpn | kOpm, kDt2, T, false, nullptr, nullptr, 0, {}, 0, &kMxdrvText},
    {TextNrtdrv, "nrtdrv", "NRTDRV", ".mml", kOpn | kOpm, kDt2, T, false, nullptr, nullptr, 0, {}, 0, &kNrtdrvText},
    {TextVopm, "vopm", "VOPM", ".mml", kOpn | kOpm, kDt2, T, false, nullptr, nullptr, 0, {}, 0, &kVopmText},
    {TextTfiHex, "tfi", "TFI hex", ".mml", kOpn, kSsgEg, T, false, nullptr, nullptr, 0, {}, 0, &kTfiHexText},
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
    if (o.ksl > 1 && p.family == Family::OPLL) used |= kKsl;
  }
  if (p.rhythm != Rhythm::None && p.family == Family::OPLL) used |= kDrum;
  if (p.family == Family::OPL && p.ops == 4) used |= kFourOp;
  if (p.family == Family::OPL && p.ops == 1) used |= kDrumOp;
  return used;
}

std::span<const FormatSpec> formats() { return kFormats; }

const FormatSpec& formatSpec(Format f) { return kFormats[f]; }

namespace {

const FormatSpec* findKey(std::string_view key, bool text) {
  for (const FormatSpec& desc : kFormats) {
    if ((desc.kind == FormatKind::Text) != text || desc.key.size() != key.size()) continue;
    if (std::equal(key.begin(), key.end(), desc.key.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
      return &desc;
  }
  return nullptr;
}

std::string keyList(bool text) {
  std::string list;
  for (const FormatSpec& desc : kFormats) {
    if ((desc.kind == FormatKind::Text) != text) continue;
    if (!list.empty()) list += ", ";
    list += desc.key;
  }
  return list;
}

}  // namespace

const FormatSpec* findFormat(std::string_view key) { return findKey(key, false); }
const FormatSpec* findTextFormat(std::string_view key) { return findKey(key, true); }
std::string formatKeyList() { return keyList(false); }
std::string textKeyList() { return keyList(true); }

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
  // instrument, so OPM and OPLL masters wait for version 11.
  if (desc.id == DMP && f != Family::OPN && options.dmpVersion < 11) return false;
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
  constexpr std::pair<FieldSet, std::string_view> kNames[] = {
      {kDt2, "DT2"},       {kSsgEg, "SSG-EG"}, {kFourOp, "four operators"}, {kDrumOp, "single-operator drums"},
      {kDrum, "OPLL drums"}, {kKsl, "KSL above 1"}};
  std::vector<std::string_view> names;
  for (const auto& [bit, name] : kNames)
    if (fields & bit) names.push_back(name);
  std::string text;
  for (size_t i = 0; i < names.size(); ++i)
    text += std::string(i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + std::string(names[i]);
  return text;
}

}  // namespace tonecap
