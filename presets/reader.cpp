/*
 * Picks the reader for a file and runs it, driven by one constant table whose rows join a key, a
 * label, extensions, an optional signature test and a read function. readInstrumentBytes asks
 * detectInputFormat, which tries the signature tests over the whole table and only then falls back
 * to inputFormatByName. The chosen row's function parses the bytes. Lookups walk the rows from the
 * top and take the first match, so row order matters. The row pointers handed out point into the
 * static table and stay valid.
 */
#include "presets/reader.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "util/path_names.hpp"
#include "presets/readers_classic.hpp"
#include "presets/readers_mml.hpp"
#include "presets/readers_modules.hpp"
#include "presets/readers_songs.hpp"

namespace tonecap {

// Every reader, beside its format's writer where the tool writes the format.
ReadResult readVgi(std::span<const uint8_t> bytes);
// The table stores these functions as plain pointers, so each signature must match `ReadBytes` or
// the `sniff` member; a new reader has to be declared before its row can name it.
ReadResult readTfi(std::span<const uint8_t> bytes);
ReadResult readTyi(std::span<const uint8_t> bytes);
bool sniffTyi(std::span<const uint8_t> bytes);
ReadResult readEif(std::span<const uint8_t> bytes);
ReadResult readY12(std::span<const uint8_t> bytes);
ReadResult readDmp(std::span<const uint8_t> bytes);
ReadResult readGyb(std::span<const uint8_t> bytes);
bool sniffGyb(std::span<const uint8_t> bytes);
ReadResult readOpm(std::span<const uint8_t> bytes);
ReadResult readFui(std::span<const uint8_t> bytes);
bool sniffFui(std::span<const uint8_t> bytes);
ReadResult readOpni(std::span<const uint8_t> bytes);
bool sniffOpni(std::span<const uint8_t> bytes);
ReadResult readWopn(std::span<const uint8_t> bytes);
bool sniffWopn(std::span<const uint8_t> bytes);
ReadResult readBti(std::span<const uint8_t> bytes);
bool sniffBti(std::span<const uint8_t> bytes);
ReadResult readSbi(std::span<const uint8_t> bytes);
bool sniffSbi(std::span<const uint8_t> bytes);
ReadResult readOpli(std::span<const uint8_t> bytes);
bool sniffOpli(std::span<const uint8_t> bytes);
ReadResult readWopl(std::span<const uint8_t> bytes);
bool sniffWopl(std::span<const uint8_t> bytes);
ReadResult readBtb(std::span<const uint8_t> bytes);
bool sniffBtb(std::span<const uint8_t> bytes);
ReadResult readFf(std::span<const uint8_t> bytes);

namespace {

using Ext = std::string_view;
// A row's `extensions` is a span that owns nothing, so these arrays need static storage to live as
// long as the table. Each entry keeps its dot, since the name lookup matches name endings.
constexpr Ext kVgi[] = {".vgi"};
constexpr Ext kTfi[] = {".tfi"};
constexpr Ext kTyi[] = {".tyi"};
constexpr Ext kEif[] = {".eif"};
constexpr Ext kY12[] = {".y12"};
constexpr Ext kDmp[] = {".dmp"};
constexpr Ext kGyb[] = {".gyb"};
constexpr Ext kOpm[] = {".opm"};
constexpr Ext kFui[] = {".fui"};
constexpr Ext kOpni[] = {".opni"};
constexpr Ext kWopn[] = {".wopn"};
constexpr Ext kBti[] = {".bti"};
constexpr Ext kSbi[] = {".sbi"};
constexpr Ext kOpli[] = {".opli"};
constexpr Ext kWopl[] = {".wopl"};
constexpr Ext kBtb[] = {".btb"};
constexpr Ext kFf[] = {".ff"};
constexpr Ext kBnk[] = {".bnk"};
constexpr Ext kIbk[] = {".ibk"};
constexpr Ext kOp2[] = {".op2"};
constexpr Ext kTmb[] = {".tmb"};
constexpr Ext kAil[] = {".ad", ".opl"};
// No signature test backs this common extension: a `.dat` file that no signature claims goes to
// this reader, so refusing a foreign one is left to it.
constexpr Ext kMucomVoices[] = {".dat"};
constexpr Ext kMdx[] = {".mdx"};
constexpr Ext kPmdSong[] = {".m", ".m2", ".mz"};
constexpr Ext kMml[] = {".mml", ".mus"};
constexpr Ext kMuc[] = {".muc"};
constexpr Ext kGwi[] = {".gwi"};
constexpr Ext kFur[] = {".fur"};
constexpr Ext kDmf[] = {".dmf"};
constexpr Ext kBtm[] = {".btm"};

// Formats with a signature come first where two share an extension: the
// signature is tried before any extension.
constexpr InputFormat kInputFormats[] = {
    {"vgi", "VGI instrument", kVgi, nullptr, readVgi},
    {"tfi", "TFI instrument", kTfi, nullptr, readTfi},
    {"tyi", "TYI instrument", kTyi, sniffTyi, readTyi},
    {"eif", "EIF instrument", kEif, nullptr, readEif},
    {"y12", "Y12 instrument", kY12, nullptr, readY12},
    {"dmp", "DefleMask instrument", kDmp, nullptr, readDmp},
    {"gyb", "GYB bank", kGyb, sniffGyb, readGyb},
    {"opm", "VOPM bank", kOpm, nullptr, readOpm},
    {"fui", "Furnace instrument", kFui, sniffFui, readFui},
    {"opni", "OPNI instrument", kOpni, sniffOpni, readOpni},
    {"wopn", "WOPN bank", kWopn, sniffWopn, readWopn},
    {"bti", "BambooTracker instrument", kBti, sniffBti, readBti},
    {"sbi", "SBI instrument", kSbi, sniffSbi, readSbi},
    {"opli", "OPLI instrument", kOpli, sniffOpli, readOpli},
    {"wopl", "WOPL bank", kWopl, sniffWopl, readWopl},
    {"btb", "BambooTracker bank", kBtb, sniffBtb, readBtb},
    {"ff", "PMD voice file", kFf, nullptr, readFf},
    // .bnk: AdLib's by its signature; a .bnk without one is GEMS's, whose
    // row comes first so that the extension finds it.
    {"gems-bnk", "GEMS bank", kBnk, nullptr, readGemsBnk},
    {"adlib-bnk", "AdLib bank", kBnk, sniffAdlibBnk, readAdlibBnk},
    {"ibk", "IBK bank", kIbk, sniffIbk, readIbk},
    {"op2", "DMX OP2 bank", kOp2, sniffOp2, readOp2},
    {"tmb", "Apogee TMB bank", kTmb, nullptr, readTmb},
    {"ail", "Miles AIL bank", kAil, nullptr, readMilesGtl},
    {"mucom-voices", "MUCOM88 voice file", kMucomVoices, nullptr, readMucomVoices},
    {"mdx", "MXDRV song", kMdx, nullptr, readMdx},
    {"pmd-song", "PMD song", kPmdSong, nullptr, readPmdSong},
    {"mml", "MML source", kMml, nullptr, readMmlSource},
    {"muc", "MUCOM88 MML", kMuc, nullptr, readMucomMml},
    {"gwi", "mml2vgm MML", kGwi, nullptr, readMml2vgmGwi},
    {"fur", "Furnace module", kFur, sniffFurnaceModule, readFurnaceModule},
    {"dmf", "DefleMask module", kDmf, sniffDefleMaskModule, readDefleMaskModule},
    {"btm", "BambooTracker module", kBtm, sniffBambooModule, readBambooModule},
};

bool sameNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal gets no end for `b` and would read past a
  // shorter one.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for negative values other than EOF, which a plain char of
           // 0x80 or above can be.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::span<const InputFormat> inputFormats() { return kInputFormats; }

const InputFormat* findInputFormat(std::string_view key) {
  for (const InputFormat& f : kInputFormats)
    if (sameNoCase(f.key, key)) return &f;
  return nullptr;
}

// The size test keeps a bare `.vgi` from counting as a VGI file. A `.bnk` name gives the GEMS row
// whatever the bytes hold, since that row stands above AdLib's.
const InputFormat* inputFormatByName(std::string_view fileName) {
  const std::string_view name = baseName(fileName);
  for (const InputFormat& f : kInputFormats)
    for (std::string_view ext : f.extensions)
      if (name.size() > ext.size() && endsWithNoCase(name, ext)) return &f;
  return nullptr;
}

// A signature outranks the name: data in `x.tfi` that only sniffGyb accepts goes to readGyb. A
// format with a signature is still reached by its extension when the test fails, which is how a
// packed `.fur` gets to readFurnaceModule.
const InputFormat* detectInputFormat(std::string_view fileName, std::span<const uint8_t> bytes) {
  for (const InputFormat& f : kInputFormats)
    if (f.sniff && f.sniff(bytes)) return &f;
  return inputFormatByName(fileName);
}

ReadResult readInstrumentBytes(std::string_view fileName, std::span<const uint8_t> bytes,
                               const InputFormat** format) {
  const InputFormat* f = detectInputFormat(fileName, bytes);
  // Set before the null check, so the caller's pointer becomes nullptr when no reader is found.
  if (format) *format = f;
  if (!f) {
    ReadResult r;
    r.error = "not an instrument file";
    return r;
  }
  ReadResult r = f->read(bytes);
  // A reader may fail after it has collected some entries; clearing them keeps a refused result
  // empty, while `notes` and `detail` stay as the reader left them.
  if (!r.ok()) r.entries.clear();
  return r;
}

}  // namespace tonecap
