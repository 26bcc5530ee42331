#pragma once
// Readers of the classic instrument banks the project does not write: the
// OPL banks of DOS games and their sound systems, the GEMS bank of the
// Mega Drive and the MUCOM88 voice file. Each takes the whole file.
#include <cstdint>
#include <span>

#include "presets/reader.hpp"

namespace tonecap {

// AdLib .bnk (Visual Composer, v1.0; HMI's v0.0): "ADLIB-" at byte 2.
bool sniffAdlibBnk(std::span<const uint8_t> head);
ReadResult readAdlibBnk(std::span<const uint8_t> bytes);

// GEMS patch.bnk (Mega Drive, OPN2): a 100-byte title, 80-byte patches,
// then a 4-byte word per patch. No signature: a .bnk without AdLib's.
ReadResult readGemsBnk(std::span<const uint8_t> bytes);

// Sound Blaster .ibk: "IBK" 0x1A, 128 SBI records and their names.
bool sniffIbk(std::span<const uint8_t> head);
ReadResult readIbk(std::span<const uint8_t> bytes);

// DMX GENMIDI (.op2): "#OPL_II#", 128 melodic and 47 percussion entries.
bool sniffOp2(std::span<const uint8_t> head);
ReadResult readOp2(std::span<const uint8_t> bytes);

// Apogee Sound System .tmb: 256 records of 13 bytes, no header.
ReadResult readTmb(std::span<const uint8_t> bytes);

// Miles AIL global timbre library (.ad, .opl): a table of patch, bank and
// offset, 2- and 4-operator timbres.
ReadResult readMilesGtl(std::span<const uint8_t> bytes);

// MUCOM88 voice file (voice.dat): 256 OPN voices of 32 bytes, 8192 in all.
ReadResult readMucomVoices(std::span<const uint8_t> bytes);

}  // namespace tonecap
