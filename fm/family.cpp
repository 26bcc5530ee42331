#include "fm/family.hpp"

#include "fm/patch.hpp"

namespace tonecap {
namespace {

// OPN and OPM: the carriers of each algorithm, bit s set when op[s] (slot
// order: operators 1, 3, 2, 4) feeds the output.
//
//   alg  0-3  op 4          4  ops 2, 4     5-6  ops 2, 3, 4     7  all four
uint8_t fourOpCarriers(const FmPatch& p) {
  constexpr uint8_t masks[8] = {0x8, 0x8, 0x8, 0x8, 0xC, 0xE, 0xE, 0xF};
  return masks[p.alg & 7];
}

// The captures of one instrument differ in their carriers' levels (the
// music's volume) and, unless told apart, in their use of the LFO.
FmPatch fourOpGroupKey(const FmPatch& p, bool extended) {
  FmPatch k = p;
  const uint8_t carriers = fourOpCarriers(p);
  for (unsigned s = 0; s < 4; ++s) {
    if (carriers >> s & 1) k.op[s].tl = 0;
    if (!extended) k.op[s].am = 0;
  }
  if (!extended) k.fms = k.ams = 0;
  return k;
}

// Sum of 127 - tl over the carriers: 0 to 508.
unsigned fourOpLoudness(const CapturedPatch& c) {
  const uint8_t carriers = fourOpCarriers(c.patch);
  unsigned sum = 0;
  for (unsigned s = 0; s < 4; ++s)
    if (carriers >> s & 1) sum += 127u - c.patch.op[s].tl;
  return sum;
}

// OPL: the operators that feed the output (op[] order: modulator, carrier;
// four operators: the first channel's pair, then the second's).
//
//   two operators   cnt 0: the carrier (FM)        cnt 1: both (AM)
//   four            alg 0: op 4   1: ops 2, 4   2: ops 1, 4   3: ops 1, 3, 4
//                   (alg = first channel's cnt x 2 + second's; ymfm's
//                   algorithms 8, 10, 9, 11)
//   bass drum       the carrier alone, whatever cnt says
//   other drums     their one operator
uint8_t oplCarriers(const FmPatch& p) {
  if (p.ops == 1) return 0x1;
  if (p.rhythm == Rhythm::BD) return 0x2;
  if (p.ops == 4) {
    constexpr uint8_t masks[4] = {0x8, 0xA, 0x9, 0xD};
    return masks[p.alg & 3];
  }
  return p.alg & 1 ? 0x3 : 0x2;
}

// Captures of one OPL instrument differ in their carriers' levels only: the
// tremolo and vibrato bits are the operator's own.
FmPatch oplGroupKey(const FmPatch& p, bool) {
  FmPatch k = p;
  const uint8_t carriers = oplCarriers(p);
  for (unsigned s = 0; s < 4; ++s)
    if (carriers >> s & 1) k.op[s].tl = 0;
  return k;
}

// Sum of 63 - tl over the carriers: 0 to 189.
unsigned oplLoudness(const CapturedPatch& c) {
  const uint8_t carriers = oplCarriers(c.patch);
  unsigned sum = 0;
  for (unsigned s = 0; s < 4; ++s)
    if (carriers >> s & 1) sum += 63u - (c.patch.op[s].tl & 63u);
  return sum;
}

using C = const CapturedPatch&;
using O = const FmOperator&;

constexpr PatchField kOpnHead[] = {
    {"alg", [](C c) { return int{c.patch.alg}; }},
    {"fb", [](C c) { return int{c.patch.fb}; }},
    {"fms", [](C c) { return int{c.patch.fms}; }},
    {"ams", [](C c) { return int{c.patch.ams}; }},
};
constexpr OperatorField kOpnOperator[] = {
    {"dt", [](O o) { return int{o.dt}; }},
    {"dt_signed", [](O o) { return detuneSigned(o.dt); }},
    {"mul", [](O o) { return int{o.mul}; }},
    {"tl", [](O o) { return int{o.tl}; }},
    {"rs", [](O o) { return int{o.rs}; }},
    {"ar", [](O o) { return int{o.ar}; }},
    {"am", [](O o) { return int{o.am}; }},
    {"d1r", [](O o) { return int{o.d1r}; }},
    {"d2r", [](O o) { return int{o.d2r}; }},
    {"d1l", [](O o) { return int{o.d1l}; }},
    {"rr", [](O o) { return int{o.rr}; }},
    {"ssg_eg", [](O o) { return int{o.ssg_eg}; }},
};

// OPM fields by the chip's own names: CON, PMS, DT1, KS, AME.
constexpr PatchField kOpmHead[] = {
    {"con", [](C c) { return int{c.patch.alg}; }},
    {"fb", [](C c) { return int{c.patch.fb}; }},
    {"pms", [](C c) { return int{c.patch.fms}; }},
    {"ams", [](C c) { return int{c.patch.ams}; }},
};
constexpr OperatorField kOpmOperator[] = {
    {"dt1", [](O o) { return int{o.dt}; }},
    {"mul", [](O o) { return int{o.mul}; }},
    {"tl", [](O o) { return int{o.tl}; }},
    {"ks", [](O o) { return int{o.rs}; }},
    {"ar", [](O o) { return int{o.ar}; }},
    {"ame", [](O o) { return int{o.am}; }},
    {"d1r", [](O o) { return int{o.d1r}; }},
    {"dt2", [](O o) { return int{o.dt2}; }},
    {"d2r", [](O o) { return int{o.d2r}; }},
    {"d1l", [](O o) { return int{o.d1l}; }},
    {"rr", [](O o) { return int{o.rr}; }},
};
constexpr PatchField kOpmTail[] = {
    {"lfrq", [](C c) { return int{c.lfo.lfrq}; }, nullptr, "lfo"},
    {"amd", [](C c) { return int{c.lfo.amd}; }, nullptr, "lfo"},
    {"pmd", [](C c) { return int{c.lfo.pmd}; }, nullptr, "lfo"},
    {"wf", [](C c) { return int{c.lfo.wf}; }, nullptr, "lfo"},
    {"ne", [](C c) { return int{c.lfo.ne}; }, nullptr, "lfo"},
    {"nfrq", [](C c) { return int{c.lfo.nfrq}; }, nullptr, "lfo"},
};

// OPL fields by the chip's names: `dr` is d1r, `sl` d1l, `egt` the EG type.
constexpr PatchField kOplHead[] = {
    {"ops", [](C c) { return int{c.patch.ops}; }},
    {"alg", [](C c) { return int{c.patch.alg}; }},
    {"fb", [](C c) { return int{c.patch.fb}; }},
    {"rhythm", nullptr, [](C c) { return rhythmName(c.patch.rhythm); }},
};
constexpr OperatorField kOplOperator[] = {
    {"am", [](O o) { return int{o.am}; }},   {"vib", [](O o) { return int{o.vib}; }},
    {"egt", [](O o) { return int{o.egt}; }}, {"ksr", [](O o) { return int{o.ksr}; }},
    {"mul", [](O o) { return int{o.mul}; }}, {"ksl", [](O o) { return int{o.ksl}; }},
    {"tl", [](O o) { return int{o.tl}; }},   {"ar", [](O o) { return int{o.ar}; }},
    {"dr", [](O o) { return int{o.d1r}; }},  {"sl", [](O o) { return int{o.d1l}; }},
    {"rr", [](O o) { return int{o.rr}; }},   {"ws", [](O o) { return int{o.ws}; }},
};

// OPLL: the carrier is the second of a voice's two operators; a drum of
// one operator has it in op[0]. Its level is the channel's volume, not a
// field of the patch: every distinct patch is an instrument of its own, as
// loud as the loudest volume it was keyed on with (15 quietest: 1; 0: 16).
uint8_t opllCarriers(const FmPatch& p) { return p.ops == 1 ? 0x1 : 0x2; }
FmPatch opllGroupKey(const FmPatch& p, bool) { return p; }
unsigned opllLoudness(const CapturedPatch& c) { return 16u - (c.volume & 15u); }

constexpr PatchField kOpllHead[] = {
    {"preset", [](C c) { return int{c.patch.preset}; }},
    {"rhythm", nullptr, [](C c) { return rhythmName(c.patch.rhythm); }},
    {"fb", [](C c) { return int{c.patch.fb}; }},
    {"dc", [](C c) { return int{c.patch.dc}; }},
    {"dm", [](C c) { return int{c.patch.dm}; }},
    {"volume", [](C c) { return int{c.volume}; }},
};
// The chip's names: DR is `d1r`, SL `d1l`.
constexpr OperatorField kOpllOperator[] = {
    {"am", [](O o) { return int{o.am}; }},   {"vib", [](O o) { return int{o.vib}; }},
    {"egt", [](O o) { return int{o.egt}; }}, {"ksr", [](O o) { return int{o.ksr}; }},
    {"mul", [](O o) { return int{o.mul}; }}, {"ksl", [](O o) { return int{o.ksl}; }},
    {"tl", [](O o) { return int{o.tl}; }},   {"ar", [](O o) { return int{o.ar}; }},
    {"dr", [](O o) { return int{o.d1r}; }},  {"sl", [](O o) { return int{o.d1l}; }},
    {"rr", [](O o) { return int{o.rr}; }},
};

const std::array<FamilyTraits, kFamilyCount> kFamilyTable = {{
    {Family::OPN, "OPN", "", 4, 127, fourOpCarriers, fourOpGroupKey, fourOpLoudness, true, kOpnHead, kOpnOperator,
     {}},
    {Family::OPM, "OPM", "opm", 4, 127, fourOpCarriers, fourOpGroupKey, fourOpLoudness, false, kOpmHead,
     kOpmOperator, kOpmTail},
    {Family::OPL, "OPL", "opl", 4, 63, oplCarriers, oplGroupKey, oplLoudness, false, kOplHead, kOplOperator, {}},
    {Family::OPLL, "OPLL", "opll", 2, 63, opllCarriers, opllGroupKey, opllLoudness, false, kOpllHead, kOpllOperator,
     {}},
}};

}  // namespace

const std::array<FamilyTraits, kFamilyCount>& familyTable() { return kFamilyTable; }

bool isSilentPatch(const FmPatch& p) {
  const FamilyTraits& t = traits(p.family);
  const uint8_t carriers = t.carriers(p);
  const bool carrierLevels = p.family != Family::OPLL;
  bool allAr0 = true, allQuiet = true, carriersAr0 = true, carriersQuiet = true;
  for (unsigned s = 0; s < p.ops && s < p.op.size(); ++s) {
    const FmOperator& o = p.op[s];
    const bool quiet = (o.tl & t.levelMax) == t.levelMax;
    allAr0 = allAr0 && o.ar == 0;
    allQuiet = allQuiet && quiet;
    if (carriers >> s & 1) {
      carriersAr0 = carriersAr0 && o.ar == 0;
      carriersQuiet = carriersQuiet && quiet;
    }
  }
  return allAr0 || allQuiet || carriersAr0 || (carrierLevels && carriersQuiet);
}

std::string noMasterNotice(Family f, uint32_t group) {
  const FamilyTraits& t = traits(f);
  return "No master presets found for " + (t.tag.empty() ? std::string() : std::string(t.name) + " ") + "#" +
         std::to_string(group) + " :(\n";
}

std::string familyKey(Family f, std::string_view key) {
  const FamilyTraits& t = traits(f);
  return t.tag.empty() ? std::string(key) : std::string(t.tag) + "_" + std::string(key);
}

}  // namespace tonecap
