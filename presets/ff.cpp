// FF: a PMD voice file, the FM voices of the YM2203/YM2608 that PMD's MML
// compiler takes (#FFFile). Voice n is the 32 bytes at offset 32 n; PMD's
// compiler reads at most 256 voices (8 KiB), so a file holds at most 256.
//
//   offset  size  value: four bytes per row, operators in register order
//                 1, 3, 2, 4 (slots 0-3)
//   0       4     register 0x30 of each operator
//   4       4     register 0x40
//   8       4     register 0x50
//   12      4     register 0x60
//   16      4     register 0x70
//   20      4     register 0x80
//   24      1     register 0xB0: fb << 3 | alg
//   25      7     name, zero-padded (cut on a UTF-8 character boundary)
//
//   reg   bit  7    6    5    4    3    2    1    0
//   0x30       S8   [   dt    ]    [      mul      ]
//   0x40       S4   [              tl              ]
//   0x50       [ rs  ]    -    [         ar        ]
//   0x60       am   [S2 S1]    [        d1r        ]
//   0x70       -    -    -     [        d2r        ]
//   0x80       [      d1l     ]    [       rr      ]
//   0xB0       -    -    [     fb     ]  [    alg     ]
//
// S8 S4 S2 S1 are the bits of ssg_eg (S8 its enable), kept in bits the chip
// does not use, where BambooTracker's and Furnace's readers of the format
// take them; PMD writes the bytes to the chip as they are, and the chip
// passes those bits over. The file has no place for ams and fms (0xB4): PMD
// sets them from the MML.
#include <algorithm>

#include "presets/name_field.hpp"
#include "presets/presets.hpp"
#include "presets/read_support.hpp"
#include "presets/reader.hpp"
#include "presets/register_image.hpp"

namespace tonecap {

namespace {
constexpr size_t kFfVoiceBytes = 32;
constexpr size_t kFfMaxVoices = 256;
constexpr size_t kFfNameBytes = 7;
}  // namespace

std::vector<uint8_t> ffBytes(std::span<const NamedPatch> patches) {
  patches = patches.first(std::min(patches.size(), kFfMaxVoices));
  std::vector<uint8_t> b(kFfVoiceBytes * patches.size(), 0);
  for (size_t v = 0; v < patches.size(); ++v) {
    uint8_t* voice = &b[kFfVoiceBytes * v];
    const FmPatch& p = patches[v].patch->patch;
    for (size_t s = 0; s < 4; ++s) {
      const OperatorImage img = operatorImage(p.op[s]);
      const uint8_t ssg = p.op[s].ssg_eg;
      for (size_t r = 0; r < 6; ++r) voice[4 * r + s] = img.reg[r];
      voice[s] |= static_cast<uint8_t>((ssg & 8) << 4);           // 0x30 bit 7
      voice[4 + s] |= static_cast<uint8_t>((ssg & 4) << 5);       // 0x40 bit 7
      voice[12 + s] |= static_cast<uint8_t>((ssg & 3) << 5);      // 0x60 bits 6-5
    }
    voice[24] = regB0(p);
    const std::string_view name = utf8Prefix(patches[v].name, kFfNameBytes);
    std::copy(name.begin(), name.end(), voice + 25);
  }
  return b;
}

// Voices whose 25 register bytes are all 0 are the file's empty places,
// passed over; the others keep their number.
ReadResult readFf(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return rd::refused("empty");
  if (bytes.size() % kFfVoiceBytes)
    return rd::refused("size " + std::to_string(bytes.size()) + " is not a whole number of 32-byte voices");
  if (bytes.size() > kFfVoiceBytes * kFfMaxVoices)
    return rd::refused("size " + std::to_string(bytes.size()) + ", more than 256 voices");
  ReadResult r;
  for (size_t v = 0; v < bytes.size() / kFfVoiceBytes; ++v) {
    const uint8_t* voice = &bytes[kFfVoiceBytes * v];
    if (std::all_of(voice, voice + 25, [](uint8_t b) { return b == 0; })) continue;
    ReadEntry e;
    e.entry = static_cast<uint32_t>(v);
    uint8_t image[7];
    for (size_t s = 0; s < 4; ++s) {
      for (size_t row = 0; row < 6; ++row) image[row] = voice[4 * row + s];
      image[6] = static_cast<uint8_t>((voice[s] >> 4 & 8) | (voice[4 + s] >> 5 & 4) | (voice[12 + s] >> 5 & 3));
      e.patch.op[s] = operatorFromRegisters(image, 1);
    }
    putChannelRegisters(e.patch, voice[24], 0);
    e.name = rd::nameText({voice + 25, kFfNameBytes});
    r.entries.push_back(std::move(e));
  }
  return r;
}

}  // namespace tonecap
