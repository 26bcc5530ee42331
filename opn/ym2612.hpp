#pragma once
// The register shadow of the first YM2612 (OPN2): the patch programmed into
// each of its six FM channels, decoded from the register writes of a VGM
// stream, and the instruments captured when channels are keyed on.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "opn/patch.hpp"
#include "presets/gyb.hpp"

namespace tonecap {

class SubYM2612 {
public:
  using op_t = tonecap::op_t;
  using ins_t = tonecap::ins_t;

  std::array<ins_t, 6> channel{};        // current patch of FM channels 1-6
  std::array<ins_t, 6> last_captured{};  // patch handed to capture at the previous key-on
  GybBank bank;                          // the bank the dump run fills
  bool dac_enabled = false;              // channel 6 plays DAC samples (0x2B bit 7)

  SubYM2612() { reset(); }

  // One register write: port 0 or 1, register and value as in the stream.
  //
  //   0x28 key on/off   bit 7..4 operators   bit 2..0 channel (0-2, 4-6)
  //   0x2B DAC enable   bit 7
  void write(uint8_t port, uint8_t reg, uint8_t value, uint32_t file_id);

  // Before every file: channels all zero, last_captured all 0xFF bytes.
  void reset();

  // Capture at an accepted key-on of channel index c (0-5).
  void captureOnKeyOn(unsigned c, uint32_t file_id);

  // Index of the first captured entry with the same patch, or -1. Silent
  // patches (all four ar 0, or all four tl 127) are never found.
  int64_t findInstrument(const ins_t& patch) const;
  void addInstrument(const ins_t& record, uint32_t file_id);
  void clearInstruments();

  const std::vector<ins_t>& instruments() const { return instruments_; }
  // The master selection rewrites `group`; nothing else of an entry changes.
  std::vector<ins_t>& instrumentsForGrouping() { return instruments_; }

  void resetBank() { bank.reset(); }
  void addToBank(const ins_t& record, std::string_view name) { bank.add(record, name); }
  bool saveBank(std::string_view name) const { return bank.save(name); }

  static bool isSilent(const ins_t& patch);

private:
  // The patch fields packed into bytes: the key of the capture index.
  using PatchKey = std::array<uint8_t, 4 * 12 + 4>;
  struct PatchKeyHash {
    size_t operator()(const PatchKey& k) const noexcept;
  };
  static PatchKey keyOf(const ins_t& patch);

  std::vector<ins_t> instruments_;
  // Patch -> index of its first entry; silent patches are not indexed.
  std::unordered_map<PatchKey, uint32_t, PatchKeyHash> index_;
};

}  // namespace tonecap
