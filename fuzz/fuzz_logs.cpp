// libFuzzer target for the S98 and GYM readers: header parse, GYMX
// unpacking and the walks, with the writes checked against the header.
//
// The input is laid out as for fuzz_parse (a path-selector byte, then the
// file), so that both targets share one corpus; the selector is not used
// here. Every file goes through both readers:
//
//   S98  a refused header carries a reason; an accepted one has version 0-3
//        and 1 to 64 devices; every write comes from a routed command code
//        (device and port of a followed chip), and a walk never yields more
//        writes than three-byte commands fit in the dump data.
//   GYM  a refused log carries a reason; a compressed GYMX body has exactly
//        the size its header gives; every write goes to port 0 or 1 of the
//        first YM2612; a stream that passes the plain-GYM test walks to the
//        end of its data (or a last command cut short) with at least one
//        write.
//
// A failed check aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "logs/gym.hpp"
#include "logs/s98.hpp"

namespace {

using namespace tonecap;

struct S98Check {
  const S98Header& header;
  size_t writes = 0;
  uint64_t now = 0;
  void setTime(uint64_t samples) {
    FUZZ_CHECK(samples >= now);  // time never runs back
    now = samples;
  }
  void write(const ChipWrite& w) {
    bool routed = false;
    for (const S98Route& r : header.route) routed |= r.followed && r.chip == w.chip && r.port == w.port;
    FUZZ_CHECK(routed);
    ++writes;
  }
};

struct GymCheck {
  size_t writes = 0;
  uint64_t now = 0;
  void setTime(uint64_t samples) {
    FUZZ_CHECK(samples == now + 735);  // one frame at a time
    now = samples;
  }
  void write(const ChipWrite& w) {
    FUZZ_CHECK(w.chip == kFirstYM2612 && w.port <= 1);
    ++writes;
  }
};

void checkS98(std::span<const uint8_t> file) {
  const S98Header h = parseS98Header(file);
  if (!h.ok) {
    FUZZ_CHECK(!h.error.empty());
    return;
  }
  FUZZ_CHECK(h.version <= 3);
  if (h.version <= 1) FUZZ_CHECK(h.devices.size() == 1 && h.devices[0].type == 4);
  FUZZ_CHECK(!h.devices.empty() && h.devices.size() <= 64);
  S98Check sink{h};
  walkS98(file, h, sink);
  const size_t dump = h.dataOffset < file.size() ? file.size() - h.dataOffset : 0;
  FUZZ_CHECK(sink.writes <= dump / 3);
}

void checkGym(std::span<const uint8_t> file) {
  const GymLog log = openGym(file);
  if (!log.ok) {
    FUZZ_CHECK(!log.error.empty());
    return;
  }
  FUZZ_CHECK(log.gymx == looksLikeGymx(file));
  if (log.compressed) FUZZ_CHECK(log.unpacked.size() == le32(file.data() + 0x1A8));
  const std::span<const uint8_t> body = log.body(file);
  GymCheck sink;
  const WalkEnd end = walkGym(body, sink);
  FUZZ_CHECK(sink.writes <= body.size() / 3);
  if (looksLikeRawGym(body)) FUZZ_CHECK((end == WalkEnd::EndOfData || end == WalkEnd::Cut) && sink.writes > 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // An exact copy, so that the sanitizers see any read past the file.
  const std::vector<uint8_t> file(data + 1, data + size);
  checkS98(file);
  checkGym(file);
  return 0;
}
