#pragma once
// One note of a patch as a short VGM log (the patch on the first channel of
// a YM2612, of a YM2413 or VRC7, or of a YMF262, or on a YM2151 or YM2164;
// key-on, a held note, key-off and the release), the note such a log holds,
// and the WAV form of 16-bit stereo PCM. No emulator here: preview/render.hpp
// plays the notes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fm/patch.hpp"
#include "logs/vgm_writer.hpp"

namespace tonecap {

struct NoteOptions {
  uint8_t key = 60;             // MIDI key number; 60 is middle C, 69 the A at 440 Hz
  double holdSeconds = 1.0;     // from key-on to key-off
  double releaseSeconds = 0.5;  // rendered after key-off
  unsigned sampleRate = 44100;
};

// 16-bit PCM, two channels interleaved (left, right).
struct Pcm {
  unsigned sampleRate = 44100;
  std::vector<int16_t> samples;

  size_t frames() const { return samples.size() / 2; }
};


// The YM2612 block and F-number that sound MIDI key `key` at the VGM YM2612
// clock (7670454 Hz):  f = fnum * (clock / 144) * 2^(block - 1) / 2^20.
struct FmPitch {
  uint8_t block = 0;   // 0-7
  uint16_t fnum = 0;   // 0-2047
};
FmPitch fmPitch(uint8_t key);

// The YM2413 block and 9-bit F-number that sound MIDI key `key` at the
// chip's 3579545 Hz:  f = fnum * (clock / 72) * 2^(block - 1) / 2^18.
FmPitch opllPitch(uint8_t key);

// The VGM log that plays one note of `patch` on the first channel of a
// YM2612, timed as `options` asks.
std::vector<uint8_t> previewVgm(const FmPatch& patch, const NoteOptions& options);
// The same note timed in frames at 44.1 kHz (the VGM wait unit): key-on at
// frame 0, key-off at `holdFrames`, the log's end `releaseFrames` later.
// Two logs of one patch and key write the same registers at the same times
// up to the earlier key-off.
std::vector<uint8_t> noteVgm(const FmPatch& patch, uint8_t key, uint64_t holdFrames, uint64_t releaseFrames);
// The same for an OPLL patch on the first channel of a YM2413 (a VRC7 when
// `chip` is one: bit 31 of the header's clock) at channel volume `volume`:
// the user patch written to 0x00-0x07, or the ROM voice by its number; a
// drum is keyed in the rhythm mode, its channels tuned to the key.
std::vector<uint8_t> opllPreviewVgm(const FmPatch& patch, ChipType chip, uint8_t volume, const NoteOptions& options);

// The OPL block and 10-bit F-number that sound MIDI key `key` at the OPL's
// sample rate (3579545 / 72 Hz on the YM3812, 14318180 / 288 on the
// YMF262):  f = fnum * 49716 * 2^block / 2^20.
FmPitch oplPitch(uint8_t key);
// The same for an OPL patch (two or four operators, or a drum) on a YMF262
// in OPL3 mode (gen::oplPatchWrites), whatever chip it came from: the
// waveforms it holds are the ones its chip played, and the YMF262 plays
// them all.
std::vector<uint8_t> oplPreviewVgm(const FmPatch& patch, const NoteOptions& options);

// The YM2151 key code and fraction that sound MIDI key `key` at the chip's
// 3579545 Hz, where octave 4's A (note code 10) is 440 Hz: MIDI 13 (C#)
// is octave 0's note code 0, a note code per semitone skipping 3, 7, 11
// and 15. Keys below 13 play the lowest key code, above 108 the highest.
//   0x28  bits 6..4 octave, 3..0 note code     0x30  bits 7..2 kf
struct OpmPitch {
  uint8_t kc = 0;
  uint8_t kf = 0;  // 0-63
};
OpmPitch opmPitch(uint8_t key);
// The channel registers (0x20, 0x38) and every operator register of OPM
// channel `c` (0-7) from `patch`, sounding left and right.
std::vector<gen::RegWrite> opmPatchWrites(unsigned c, const FmPatch& patch);
// The chip's LFO and noise registers (0x18, 0x19 twice, 0x1B, 0x0F) as `lfo` holds them.
std::vector<gen::RegWrite> opmLfoWrites(const OpmLfo& lfo);
// The channel an OPM note plays on: channel 8 (index 7) when the patch's
// last operator is the noise, otherwise the first.
inline unsigned opmNoteChannel(const OpmLfo& lfo) { return lfo.ne ? 7 : 0; }
// The same for an OPM patch on a YM2151 (a YM2164 when `chip` is one: bit
// 31 of the header's clock) with the chip's LFO and noise as `lfo` holds
// them, on opmNoteChannel(lfo).
std::vector<uint8_t> opmPreviewVgm(const FmPatch& patch, ChipType chip, const OpmLfo& lfo, const NoteOptions& options);

// The note log of a captured patch, by its family (previewVgm,
// opmPreviewVgm, opllPreviewVgm or oplPreviewVgm).
std::vector<uint8_t> noteLog(const CapturedPatch& captured, const NoteOptions& options);

// The note a log holds: the patch (with its chip and volume) and the key
// and times. Only a log that noteLog builds byte for byte from them is one:
// any other log, however near, gives none.
struct NoteLog {
  CapturedPatch captured;
  NoteOptions options;
};
std::optional<NoteLog> readNoteLog(std::span<const uint8_t> log);

// Why `log` is not a note log as previewVgm, opmPreviewVgm, opllPreviewVgm or oplPreviewVgm builds it, or
// empty when it is one. The emulator is handed nothing else, so a job of the
// WAV helper that holds some other file (another format the emulator knows,
// a damaged header) is answered with this reason, never opened. A note log is
//
//   0x00  "Vgm "
//   0x04  its length - 4
//   0x08  version 1.50 or later
//   0x10  the YM2413 clock (bit 31: VRC7)     }
//   0x2C  the YM2612 clock                    }  one of the four, not 0;
//   0x30  the YM2151 clock (bit 31: YM2164)   }  the others 0
//   0x5C  the YMF262 clock                    }
//   0x34  the data offset, the commands from 0x40 or later
//         every other header byte 0 (no other chip, no tag, no loop)
//   data  writes of that chip (YM2612: 52 aa dd, 53 aa dd; YM2413: 51 aa dd;
//         YM2151: 54 aa dd; YMF262: 5E aa dd, 5F aa dd)
//         and waits (61 nn nn, 62, 63, 70-7F), then 66 as the last byte
//
// and at most kMaxNoteLog bytes long.
inline constexpr size_t kMaxNoteLog = size_t{1} << 20;
std::string noteLogProblem(std::span<const uint8_t> log);

// The frames a note lasts: (hold + release) x sampleRate.
uint64_t noteFrames(const NoteOptions& options);

// A RIFF/WAVE file image: PCM format 1, two channels, 16 bits.
std::vector<uint8_t> wavBytes(const Pcm& pcm);
// Writes it safely (a temporary file renamed over `path`, replacing a link
// there rather than the file it leads to); false on failure.
bool writeWav(std::string_view path, const Pcm& pcm);

}  // namespace tonecap
