#pragma once
// Builds S98 and GYM images (tests, and the VGM to S98 converter): the header
// fields the readers look at and a command stream.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/gen_data.hpp"

namespace tonecap::gen {

// S98 device types of the header's device table.
namespace s98 {
inline constexpr uint32_t kPsg = 1, kOpn = 2, kOpn2 = 3, kOpna = 4, kOpm = 5, kOpll = 6, kDcsg = 16;
}

class S98Builder {
public:
  // Version 0, 1, 2 or 3 (any digit is written as it is).
  explicit S98Builder(unsigned version = 3);

  // One entry of the device table. Without any, version 3 writes a device
  // count of 0 and version 2 an empty table. Versions 0 and 1 have no table:
  // their devices are written as junk in its place, for tests of readers
  // that would take them for one.
  S98Builder& device(uint32_t type, uint32_t clock);
  // The song title (the tag of version 3), after the header and the table,
  // before the dump data, zero-terminated; the header's tag offset points
  // at it.
  S98Builder& title(std::string text);
  S98Builder& write(unsigned device, unsigned port, uint8_t reg, uint8_t value);
  // An OPN patch on channel index c (0-5) of the device, and its key-on.
  S98Builder& patch(unsigned device, unsigned c, const FmPatch& patch);
  S98Builder& keyOn(unsigned device, unsigned c);
  S98Builder& sync();                // FF
  S98Builder& syncs(uint32_t n);     // FE with the count n - 2 (n >= 2)
  S98Builder& end();                 // FD
  S98Builder& raw(std::initializer_list<uint8_t> bytes);
  // Header field 0x0C (compressed size); 0 unless set.
  S98Builder& compressedSize(uint32_t n);
  // One sync lasts numerator / denominator seconds (default 10 / 1000).
  S98Builder& timer(uint32_t numerator, uint32_t denominator);

  // Header, device table (version 2 closes it with a type-0 entry), the
  // title, then the dump data.
  std::vector<uint8_t> build() const;

private:
  unsigned version_;
  uint32_t compressedSize_ = 0;
  uint32_t timerNumerator_ = 10, timerDenominator_ = 1000;
  std::vector<std::pair<uint32_t, uint32_t>> devices_;
  std::string title_;
  std::vector<uint8_t> commands_;
};

class GymBuilder {
public:
  GymBuilder& write(unsigned port, uint8_t reg, uint8_t value);  // 01 / 02
  GymBuilder& patch(unsigned c, const FmPatch& patch);               // channel index c (0-5)
  GymBuilder& keyOn(unsigned c);
  GymBuilder& psg(uint8_t value);                                // 03
  GymBuilder& wait();                                            // 00
  GymBuilder& raw(std::initializer_list<uint8_t> bytes);
  const std::vector<uint8_t>& body() const { return commands_; }

private:
  std::vector<uint8_t> commands_;
};

struct GymxOptions {
  std::string song, game;  // blank when empty
  bool compress = false;   // zlib body, its unpacked size at 0x1A8
};
// A 428-byte GYMX header in front of `body`.
std::vector<uint8_t> gymx(const std::vector<uint8_t>& body, const GymxOptions& options = {});

// `data` as one zlib stream (RFC 1950).
std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& data);

}  // namespace tonecap::gen
