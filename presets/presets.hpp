#pragma once
// The preset writers: every format's bytes from a patch, and the writing of
// a patch in its enabled single-instrument formats.
//
// Every writer fills a buffer of its format's layout (bytes not named in it
// are 0). Operators always stand in slot order 0-3, i.e. chip operators 1,
// 3, 2, 4.
//
//   format  size  extension  detune stored as
//   VGI     43    .vgi       offset (signed detune + 3)
//   TFI     42    .tfi       offset
//   TYI     32    .tyi       raw code in the 0x30 byte
//   EIF     29    .eif       raw code in the 0x30 byte
//   DMP     51    .dmp       offset
//   Y12     128   .y12       raw code in the 0x30 byte
//   OPM     text  .opm       raw code
//   FUI     var.  .fui       offset
//   OPNI    79    .opni      raw code in the 0x30 byte
//   BTI     var.  .bti       raw code
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fm/patch.hpp"

namespace tonecap {

// The output formats, in the order of the settings block. The first seven
// keep their places; presets/format.hpp describes each one.
enum Format : unsigned { VGI = 0, TFI, TYI, EIF, DMP, Y12, GYB, OPM, FUI, OPNI, WOPN, BTI, FormatCount };
using FormatFlags = std::array<bool, FormatCount>;

// The byte images, for writers and tests alike.
std::vector<uint8_t> vgiBytes(const FmPatch& p);
std::vector<uint8_t> tfiBytes(const FmPatch& p);
std::vector<uint8_t> tyiBytes(const FmPatch& p);
std::vector<uint8_t> eifBytes(const FmPatch& p);
std::vector<uint8_t> dmpBytes(const FmPatch& p);
std::vector<uint8_t> y12Bytes(const FmPatch& p);

// The formats that store an instrument name: `name` is stored, cut on a
// UTF-8 character boundary where the field is shorter.
std::vector<uint8_t> dmp11Bytes(const FmPatch& p);  // DMP version 11
std::vector<uint8_t> fuiBytes(const FmPatch& p, std::string_view name);
std::vector<uint8_t> opniBytes(const FmPatch& p, std::string_view name);
std::vector<uint8_t> btiBytes(const FmPatch& p, std::string_view name);
// The VOPM voice text of an OPM patch with the chip's LFO registers as
// captured, named `name`.
std::vector<uint8_t> opmBytes(const CapturedPatch& p, std::string_view name);

// One bank instrument: a captured patch and its name in the bank.
struct NamedPatch {
  const CapturedPatch* patch;
  std::string_view name;
};
// A WOPN bank of every patch given, 128 to a melodic bank.
std::vector<uint8_t> wopnBytes(std::span<const NamedPatch> patches);
// A GYB bank file of the patches given (its readers take at most 128).
std::vector<uint8_t> gybBytes(std::span<const NamedPatch> patches);

// Choices that change a format's bytes.
struct FormatOptions {
  unsigned dmpVersion = 7;  // 7 or 11
};

// Writes one single-instrument format of `p` to `basePath` plus the format's
// extension; `name` goes into the formats that store one. The file replaces
// whatever stands at that path (a link itself, never the file it leads to;
// see replaceWholeFile). True when the whole file was written.
bool writePresetFile(Format f, const CapturedPatch& p, std::string_view basePath, std::string_view name = {},
                     const FormatOptions& options = {});

// What writing one preset in its enabled formats did.
struct PresetWriteResult {
  unsigned written = 0;
  std::vector<Format> saved;    // in writing order
  std::vector<Format> failed;   // in writing order
  std::vector<int> failedErrors;  // the errno of each failed file, in step with `failed`
  std::vector<Format> skipped;  // enabled, but they would drop a field the patch uses
};

// Writes every enabled single-instrument format that takes the patch's
// family, in `Format` order (the banks are not looked at). A format that
// would drop a field the patch uses (DT2, SSG-EG) is skipped, not written. A
// failed writer does not stop the ones after it. `name` is the instrument's
// name; empty takes the last component of `basePath`.
PresetWriteResult writePresetFiles(const CapturedPatch& p, std::string_view basePath, const FormatFlags& formatFlags,
                                   const FormatOptions& options = {}, std::string_view name = {});

// The extension of a format, with its dot (".vgi", ...).
std::string_view formatExtension(Format f);

}  // namespace tonecap
