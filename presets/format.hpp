#pragma once
// The format registry: every output format, what it takes and carries and
// how its bytes are made. The front ends take names, extensions, labels,
// defaults and which family's tab shows a box from here.
//
//   key   ext    families             stores                          kind    default
//   vgi   .vgi   OPN                  SSG-EG                          single  on
//   tfi   .tfi   OPN                  SSG-EG                          single  on
//   tyi   .tyi   OPN                  SSG-EG                          single  on
//   eif   .eif   OPN                  SSG-EG                          single  on
//   dmp   .dmp   OPN (v11: OPM, OPLL) SSG-EG (v11: and DT2)           single  on
//   y12   .y12   OPN                  SSG-EG                          single  on
//   gyb   .gyb   OPN                  SSG-EG                          bank    off   128 a file
//   opm   .opm   OPM                  DT2                             single  on
//   fui   .fui   OPN, OPM, OPL, OPLL  SSG-EG, DT2, 4-op, 1-op drums,  single  off
//                                     OPLL drums, KSL 2-3
//   opni  .opni  OPN                  SSG-EG                          single  off
//   wopn  .wopn  OPN                  SSG-EG                          bank    off
//   bti   .bti   OPN                  SSG-EG                          single  off
//   sbi   .sbi   OPL, OPLL (as OPL2)  KSL 2-3                         single  on
//   opli  .opli  OPL, OPLL (as OPL2)  4-op, 1-op drums, KSL 2-3       single  on
//   wopl  .wopl  OPL, OPLL (as OPL2)  4-op, 1-op drums, KSL 2-3       bank    off
//   btb   .btb   OPN                  SSG-EG                          bank    off   128 a file
//   ff    .ff    OPN                  SSG-EG                          bank    off   256 a file
//
// Text dialects (kind text, presets/text.hpp): one voice definition per
// master, gathered into one text; never written per master by the dump.
//
//   key      families   stores   syntax
//   pmd      OPN        -        @n alg fb = name, 4 x (ar dr sr rr sl tl ks ml dt ams)
//   mucom88  OPN        -        @n:{ fb, al, 4 x 9 values, "name"}
//   fmp7     OPN, OPM   DT2      '@ FA n (OPN) / '@ FC n (OPM), 4 operator lines, al fb
//   mml2vgm  OPN, OPM   SSG-EG, DT2  '@ N n / '@ M n, 4 operator lines, al fb
//   mxdrv    OPN, OPM   DT2      @n={ 4 x 11 values, con fl mask }
//   nrtdrv   OPN, OPM   DT2      @"name" { pan alg fb mask, 4 x 11 values }
//   vopm     OPN, OPM   DT2      @:n name, LFO:, CH:, M1: C1: M2: C2:
//   tfi      OPN        SSG-EG   the 42 bytes of a .tfi file in hex
//
// A master goes into a format only when the format takes its family and
// stores every family-specific field the master uses (`carries`): no format
// silently drops DT2 or SSG-EG, keeps two of an OPL patch's four operators,
// or drops an OPLL drum or a KSL its reader cuts. DefleMask's DMP has no
// system of the OPL chips (its FM systems are the Genesis, the YM2151
// arcade, the Neo Geo and the YMU759), so DMP takes no OPL master.
//
// The OPL formats take an OPLL user patch or ROM voice as its nearest OPL2
// patch (fm/opll_to_opl2.hpp): the fields map one to one but for what the
// OPL2 has no place for, which that header lists (the OPLL's own envelope
// timing and key-off release, the fixed tremolo and vibrato depths, a ROM
// voice's number). Its half sines become waveform 1, which an OPL2 plays
// only while the player sets waveform select (0x01 bit 5; OPL3s always
// do). OPLL drums are not taken.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fm/patch.hpp"
#include "presets/presets.hpp"

namespace tonecap {

// Family-specific timbre fields, a bit each.
using FieldSet = uint8_t;
inline constexpr FieldSet kSsgEg = 1;  // any op ssg_eg != 0 (OPN)
inline constexpr FieldSet kDt2 = 2;    // any op dt2 != 0 (OPM)
inline constexpr FieldSet kFourOp = 4;   // an OPL patch of four operators
inline constexpr FieldSet kDrumOp = 8;   // an OPL rhythm drum of one operator
inline constexpr FieldSet kDrum = 16;    // a rhythm-mode drum (OPLL)
inline constexpr FieldSet kKsl = 32;     // any op ksl above 1 (OPLL)

FieldSet usedFields(const FmPatch& p);

// A bit per Family.
using FamilySet = uint8_t;
constexpr FamilySet familyBit(Family f) { return static_cast<FamilySet>(1u << static_cast<unsigned>(f)); }

enum class FormatKind : uint8_t { Single, Bank, Text };

struct TextStyle;

using SingleBytes = std::vector<uint8_t> (*)(const CapturedPatch& p, std::string_view name,
                                             const FormatOptions& options);
using BankBytes = std::vector<uint8_t> (*)(std::span<const NamedPatch> patches);

struct FormatSpec {
  Format id;
  std::string_view key;        // "vgi": the command line's and the report's name
  std::string_view label;      // "VGI": the Preferences box
  std::string_view extension;  // ".vgi"
  FamilySet families;          // whose masters it writes; a box on each of their tabs
  FieldSet stores;             // family-specific fields its layout holds
  FormatKind kind;
  bool defaultOn;
  SingleBytes bytes;           // single-instrument formats
  BankBytes bankBytes;         // banks: one file of (up to `bankLimit`) patches
  uint16_t bankLimit;          // banks: instruments a file holds at most (0: no limit); more split the bank
  std::string_view bankTitle;  // banks: the name its write failure gives, or empty
  // Banks: the longest instrument name its field holds, in bytes; 0 when the
  // field has no fixed size (or the format stores no name).
  uint16_t nameBytes = 0;
  const TextStyle* text = nullptr;  // text dialects: the writer and its rules

  bool bank() const { return kind == FormatKind::Bank; }
  bool single() const { return kind == FormatKind::Single; }
};

// Every format, in `Format` order.
std::span<const FormatSpec> formats();
const FormatSpec& formatSpec(Format f);
// The file format (single or bank) of a key, any letter case; null when
// there is none. Text dialects are found by findTextFormat.
const FormatSpec* findFormat(std::string_view key);
const FormatSpec* findTextFormat(std::string_view key);
// "vgi, tfi, ..., bti": the file formats' keys, for messages.
std::string formatKeyList();
// "pmd, mucom88, ..., tfi": the text dialects' keys.
std::string textKeyList();

FormatFlags defaultFormatFlags();

// What the format stores with these options (DMP holds DT2 from version 11 on).
FieldSet storedFields(const FormatSpec& desc, const FormatOptions& options);
// Fields of `p` the format would drop: 0 when it carries `p`, or when the
// format does not take the family of `p` at all.
FieldSet droppedFields(const FormatSpec& desc, const FmPatch& p, const FormatOptions& options);
bool takesFamily(const FormatSpec& desc, Family f, const FormatOptions& options);
// The format takes the patch's family and stores every family-specific field it uses.
bool carries(const FormatSpec& desc, const FmPatch& p, const FormatOptions& options);
// "DT2", "SSG-EG", "DT2 and SSG-EG", "four operators", "OPLL drums", "KSL above 1", ...
std::string fieldNames(FieldSet fields);

}  // namespace tonecap
