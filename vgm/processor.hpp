#pragma once
// The VGM reader: loading (with gzip unpacking by content), the header check
// and the walk over the command stream.
//
// Header fields read (little-endian):
//   0x00  "Vgm "           identification
//   0x08  version (BCD)    0x150 = 1.50
//   0x34  data offset      relative to 0x34; used from version 1.50 on
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "opn/ym2612.hpp"
#include "vgm/command.hpp"

namespace tonecap {

class Processor;

// Decodes one command for the walk: hands YM2612 writes to the shadow,
// reports codes the format does not define, and returns the operand count.
// `operands` is everything after the command byte; nothing beyond it is read.
// A command whose operands do not fit returns a count that runs past the end,
// which ends the walk.
class CommandHandler {
public:
  explicit CommandHandler(Processor& owner) : owner_(owner) {}
  uint64_t operator()(std::span<const uint8_t> operands, VGM::Command code) const;

private:
  Processor& owner_;
};

class Processor {
public:
  std::array<uint8_t, 256> header{};
  CommandHandler handler{*this};
  std::vector<std::string> files;
  uint32_t fileCounter = 0;
  SubYM2612 ym2612;

  Processor() = default;
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  // Reads the file, unpacks it when its bytes are gzip data, and parses it.
  void load(std::string_view path);
  // Checks the header, prints the version, walks the commands.
  void parse(std::span<const uint8_t> data);

  // The version of the image walked last (valid during and after a walk).
  uint32_t version() const { return version_; }
  // Whether the last image parsed passed the header check and was walked.
  bool lastWalked() const { return lastWalked_; }

private:
  uint32_t version_ = 0;
  bool lastWalked_ = false;
};

// Unpacks one gzip member (RFC 1952) into at most ISIZE bytes. Empty when the
// data is not gzip-sized, the stream is damaged or cut, or it needs more
// room than ISIZE. The CRC-32 is not checked.
std::optional<std::vector<uint8_t>> gunzip(std::span<const uint8_t> data);

// True when the bytes look like gzip data: at least 18 bytes, 1F 8B.
bool looksLikeGzip(std::span<const uint8_t> data);

}  // namespace tonecap
