// Converts a VGM (or VGZ) log into an S98 log of the same FM register writes:
//
//   tonecap-vgm2s98 [--v1] IN.vgm OUT.s98
//   tonecap-vgm2s98 --scan IN.vgm
//
// The writes to the YM2612, YM2151, YM2203 and YM2608 (first and second chip
// of each) become writes to S98 devices of those types, in the order of the
// writes; waits become syncs of one sample (timer 1 / 44100 s). Everything
// else of the VGM (PSG, DAC data, other chips) is left out. The output is
// version 3, or version 1 with --v1, which holds one YM2608 and nothing else
// (it has no device table): a log that writes to other chips is refused.
//
// --scan writes nothing and prints one line: the chips the log writes to that
// S98 can hold ("YM2608 YM2608#2 ..."), then "left-out" when it also writes
// to the YM2610, which Tonecap follows and S98 has no type for, and "YM2164" when its YM2151 is one (S98
// knows only the YM2151).
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/log_writer.hpp"
#include "util/fileio.hpp"
#include "logs/command.hpp"
#include "logs/log_walk.hpp"
#include "logs/gzip.hpp"
#include "logs/vgm.hpp"

using namespace tonecap;

namespace {

struct Target {
  ChipType type;
  uint8_t index;
  uint8_t port;
};

// The VGM write commands that have an S98 device type.
std::optional<Target> targetOf(uint8_t code) {
  const uint8_t index = code >= 0xA0 ? 1 : 0;
  switch (code & 0x0F) {
    case 0x2: return Target{ChipType::YM2612, index, 0};
    case 0x3: return Target{ChipType::YM2612, index, 1};
    case 0x4: return Target{ChipType::YM2151, index, 0};
    case 0x5: return Target{ChipType::YM2203, index, 0};
    case 0x6: return Target{ChipType::YM2608, index, 0};
    case 0x7: return Target{ChipType::YM2608, index, 1};
    default: return std::nullopt;
  }
}

uint32_t s98Type(ChipType t) {
  switch (t) {
    case ChipType::YM2203: return gen::s98::kOpn;
    case ChipType::YM2612: return gen::s98::kOpn2;
    case ChipType::YM2608: return gen::s98::kOpna;
    default: return gen::s98::kOpm;
  }
}

// VGM header clock field of each chip type.
size_t clockField(ChipType t) {
  switch (t) {
    case ChipType::YM2612: return 0x2C;
    case ChipType::YM2151: return 0x30;
    case ChipType::YM2203: return 0x44;
    default: return 0x48;  // YM2608
  }
}

struct Event {
  bool write;
  Target to{};
  uint8_t reg = 0, value = 0;
  uint32_t samples = 0;  // a wait
};

int fail(const std::string& message) {
  std::fprintf(stderr, "tonecap-vgm2s98: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  bool v1 = false, scan = false;
  if (!args.empty() && (args[0] == "--v1" || args[0] == "--scan")) {
    (args[0] == "--v1" ? v1 : scan) = true;
    args.erase(args.begin());
  }
  if (args.size() != (scan ? 1u : 2u))
    return fail("usage: tonecap-vgm2s98 [--v1] IN.vgm OUT.s98 | tonecap-vgm2s98 --scan IN.vgm");

  std::vector<uint8_t> data = readWholeFile(args[0]);
  if (looksLikeGzip(data)) {
    auto unpacked = gunzip(data);
    if (!unpacked) return fail("cannot unpack " + std::string(args[0]));
    data = std::move(*unpacked);
  }
  if (data.size() < 0x40 || data[0] != 'V' || data[1] != 'g' || data[2] != 'm' || data[3] != ' ')
    return fail(std::string(args[0]) + " is not a VGM file");
  const uint32_t version = le32(data.data() + 0x08);
  const uint64_t start = version < 0x150 ? 0x40 : 0x34 + uint64_t{le32(data.data() + 0x34)};
  auto headerField = [&](size_t at) -> uint32_t {
    return at + 4 <= start && at + 4 <= data.size() ? le32(data.data() + at) : 0;
  };

  // The writes and waits in order, and which chips they address.
  std::vector<Event> events;
  std::map<std::pair<ChipType, uint8_t>, bool> used;
  size_t dropped = 0, writes = 0;
  uint64_t pos = start;
  const size_t size = data.size();
  while (pos < size) {
    const uint8_t code = data[pos];
    if (code == VGM::kEndOfSoundData) break;
    const VGM::CommandInfo info = VGM::commandInfo(code, version);
    uint64_t n = info.operands;
    if (info.kind == VGM::CommandKind::DataBlock) {
      if (size - pos < 7) break;
      n = data[pos + 1] == VGM::kEndOfSoundData ? 6 + uint64_t{le32(data.data() + pos + 3) & 0x7FFFFFFF} : 0;
    } else if (info.kind == VGM::CommandKind::Unsupported) {
      n = 0;
    }
    if (size - pos - 1 < n) break;
    const uint8_t* ops = data.data() + pos + 1;
    uint32_t wait = 0;
    if (code == 0x61) wait = ops[0] | ops[1] << 8;
    else if (code == 0x62) wait = 735;
    else if (code == 0x63) wait = 882;
    else if (code >= 0x70 && code <= 0x7F) wait = (code & 0x0F) + 1u;
    else if (code >= 0x80 && code <= 0x8F) wait = code & 0x0F;
    if (wait) events.push_back({false, {}, 0, 0, wait});
    if ((code >= 0x52 && code <= 0x5F) || (code >= 0xA2 && code <= 0xAF)) {
      if (auto to = targetOf(code)) {
        events.push_back({true, *to, ops[0], ops[1], 0});
        ++writes;
        used[{to->type, to->index}] = true;
      } else if ((code & 0x0F) == 0x8 || (code & 0x0F) == 0x9) {
        ++dropped;  // YM2610: followed by Tonecap, unknown to S98
      }
    }
    pos += 1 + n;
  }

  // Devices: per type the first chip, then the second; a second chip alone
  // still gets a first before it, so that it stays the second of its type.
  std::map<std::pair<ChipType, uint8_t>, unsigned> deviceOf;
  std::vector<std::pair<uint32_t, uint32_t>> devices;
  for (ChipType t : {ChipType::YM2612, ChipType::YM2151, ChipType::YM2203, ChipType::YM2608}) {
    const bool second = used.count({t, 1}) > 0;
    if (!used.count({t, 0}) && !second) continue;
    for (uint8_t i = 0; i <= (second ? 1 : 0); ++i) {
      deviceOf[{t, i}] = static_cast<unsigned>(devices.size());
      devices.emplace_back(s98Type(t), headerField(clockField(t)) & 0x3FFFFFFF);
    }
  }

  if (scan) {
    std::string line;
    for (const auto& [id, device] : deviceOf)
      if (used.count(id)) line += std::string(chipName(id.first)) + (id.second ? "#2 " : " ");
    if (dropped) line += "left-out ";
    if (used.count({ChipType::YM2151, 0}) && (headerField(0x30) & 0x80000000u)) line += "YM2164 ";
    if (!line.empty()) line.pop_back();
    std::printf("%s\n", line.c_str());
    return 0;
  }

  const bool impliedOnly = devices.size() == 1 && devices[0].first == gen::s98::kOpna;
  if (v1 && !impliedOnly) return fail("version 1 holds one YM2608 and nothing else");
  gen::S98Builder s98(v1 ? 1 : 3);
  s98.timer(1, 44100);
  if (!v1)
    for (auto [type, clock] : devices) s98.device(type, clock);
  uint64_t pending = 0;
  auto flush = [&] {
    while (pending > 0) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(pending, 0x7FFFFFFF));
      if (n == 1) s98.sync(); else s98.syncs(n);
      pending -= n;
    }
  };
  for (const Event& e : events) {
    if (!e.write) {
      pending += e.samples;
      continue;
    }
    flush();
    s98.write(deviceOf.at({e.to.type, e.to.index}), e.to.port, e.reg, e.value);
  }
  flush();
  s98.end();
  if (!writeWholeFile(args[1], s98.build())) return fail("cannot write " + std::string(args[1]));
  std::fprintf(stderr, "%s: %zu write(s) to %zu device(s)%s\n", std::string(args[1]).c_str(), writes,
               devices.size(), dropped ? ", YM2610 writes left out (S98 has no type for it)" : "");
  return 0;
}
