#pragma once
// The FM families and their table: what the capture, the master selection,
// the dump, the report and the front ends know of a family, one row each.
//
//   family  operators  carriers by                 level  file names      report keys
//   OPN     4          algorithm 0-7               0-127  <stem>_<g>      groups, masters_written
//   OPM     4          algorithm (CON) 0-7         0-127  <stem>_opm<g>   opm_groups, opm_masters_written
//   OPL     1, 2 or 4  connection (cnt) 0-1 / 0-3  0-63   <stem>_opl<g>   opl_groups, opl_masters_written
//   OPLL    2 (1)      the carrier (a drum: op[0])  0-63   <stem>_opll<g>  opll_groups, opll_masters_written
//
// The fields of a family's patches are listed here too, by the names the
// report gives them, so that the report, the window and the text formats
// name them alike.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tonecap {

enum class Family : uint8_t { OPN, OPM, OPL, OPLL };
inline constexpr unsigned kFamilyCount = 4;
inline constexpr std::array<Family, kFamilyCount> kFamilies = {Family::OPN, Family::OPM, Family::OPL, Family::OPLL};

struct FmPatch;
struct FmOperator;
struct CapturedPatch;

// A field of a captured patch as the report names it: a number, or a text
// (the drum a rhythm key-on plays). `group` nests it in an object of that
// name ("lfo"); empty at the top level.
struct PatchField {
  std::string_view name;
  int (*number)(const CapturedPatch&) = nullptr;
  std::string_view (*text)(const CapturedPatch&) = nullptr;
  std::string_view group = {};
};
struct OperatorField {
  std::string_view name;
  int (*number)(const FmOperator&);
};

struct FamilyTraits {
  Family family;
  std::string_view name;  // "OPN": the log's and the report's name
  std::string_view tag;   // "opm": file names "<stem>_<tag><g>", report keys "<tag>_groups"; empty for OPN
  uint8_t operators;      // operators per voice at most
  uint8_t levelMax;       // the quietest total level: 127 (7 bits) or 63 (6 bits)
  // The carriers of a patch: bit s set when op[s] sounds at the output.
  uint8_t (*carriers)(const FmPatch& patch);
  // The patch as its group knows it: the fields that captures of one
  // instrument may differ in (the carriers' levels; with `extended` false,
  // the LFO sensitivities too) set to 0.
  FmPatch (*groupKey)(const FmPatch& patch, bool extended);
  // How loud a capture plays: the master of a group is its loudest; 0 is silent.
  unsigned (*loudness)(const CapturedPatch& captured);
  // The dump logs "OK: Added '<base>' to bank" for every master of the
  // family, and one "ERR: Can't save file '<base>'" when none of its files
  // could be written; otherwise "OK: Saved '<file>'" for every file.
  bool logsBankEntries;
  // The report's fields: those before the operators, each operator's, and
  // those after the chip.
  std::span<const PatchField> headFields;
  std::span<const OperatorField> operatorFields;
  std::span<const PatchField> tailFields;
};

const std::array<FamilyTraits, kFamilyCount>& familyTable();
inline const FamilyTraits& traits(Family f) { return familyTable()[static_cast<unsigned>(f)]; }
inline std::string_view familyName(Family f) { return traits(f).name; }

// Whether a patch plays silent, whatever note it is keyed with: every
// operator at attack rate 0 (its envelope never leaves the bottom), every
// operator or every carrier at the quietest total level, or every carrier at
// attack rate 0 (what the modulators do is never heard). A group of silent
// patches has no master. An OPLL carrier's level is the channel volume, not
// a field of the patch: at its quietest (15, -45 dB) it is still heard.
bool isSilentPatch(const FmPatch& patch);

// "No master presets found for #3 :(" on OPN, "... for OPM #3 :(" on the others.
std::string noMasterNotice(Family f, uint32_t group);
// A report key of a family: "groups" on OPN, "opm_groups" on OPM.
std::string familyKey(Family f, std::string_view key);

}  // namespace tonecap
