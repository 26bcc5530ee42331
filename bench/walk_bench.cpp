// The command walk: LogReader::parse over a few MB of generated music, with
// the log going nowhere. Items are commands; bytes are the image's bytes.
// VGM/VGZ files named on the command line are unpacked once and walked
// together as a second case (e.g. the files of a real archive), and again
// with every chip chosen, second chips too, its items the FM chip writes
// (so that files of one family compare per write with files of another).
//
//   tonecap_bench_walk [--benchmark_filter=...] [file.vgm ...]
#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "bench/mixed_stream.hpp"
#include "logs/gzip.hpp"
#include "logs/vgm.hpp"
#include "tools/gen_data.hpp"
#include "util/console.hpp"
#include "util/fileio.hpp"
#include "batch/log_reader.hpp"

namespace {

const tonecap::bench::MixedStream& stream() {
  static const auto s = tonecap::bench::mixedStream(4 << 20);
  return s;
}

// Instruments one walk of the stream captures into an empty list.
size_t instrumentsOfOneWalk() {
  tonecap::PrintSinkGuard quiet{[](std::string_view) {}};
  tonecap::LogReader p;
  p.parse(stream().image);
  return p.instruments.size();
}

void walkCounters(benchmark::State& state) {
  const auto& s = stream();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.commands));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.image.size()));
  state.counters["commands"] = static_cast<double>(s.commands);
  state.counters["instruments"] = static_cast<double>(instrumentsOfOneWalk());
}

// One file walked per iteration, the way an input run walks it: shadow reset,
// instrument list kept (the same patches are found again).
void BM_WalkMixedStream(benchmark::State& state) {
  tonecap::PrintSinkGuard quiet{[](std::string_view) {}};
  const auto& s = stream();
  tonecap::LogReader p;
  for (auto _ : state) {
    p.parse(s.image);
    ++p.fileId;
  }
  walkCounters(state);
}
BENCHMARK(BM_WalkMixedStream)->Unit(benchmark::kMillisecond);

// One family's FM music, walked with its chip chosen: the cost per command
// of the OPN and the OPL walk, side by side.
void BM_WalkFmStream(benchmark::State& state) {
  tonecap::PrintSinkGuard quiet{[](std::string_view) {}};
  const auto family = static_cast<tonecap::bench::FmStreamFamily>(state.range(0));
  static const tonecap::bench::MixedStream streams[] = {
      tonecap::bench::fmStream(tonecap::bench::FmStreamFamily::Opn, 4 << 20),
      tonecap::bench::fmStream(tonecap::bench::FmStreamFamily::Opl, 4 << 20)};
  const auto& s = streams[state.range(0)];
  tonecap::LogReader p;
  p.chips.setAll();
  for (auto _ : state) {
    p.parse(s.image);
    ++p.fileId;
  }
  state.SetLabel(family == tonecap::bench::FmStreamFamily::Opn ? "OPN (YM2612)" : "OPL (YM3812)");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.commands));
  state.counters["commands"] = static_cast<double>(s.commands);
  state.counters["instruments"] = static_cast<double>(p.instruments.size());
}
BENCHMARK(BM_WalkFmStream)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same music as a VGZ image in memory: unpacking plus walk.
void BM_GunzipAndWalkMixedStream(benchmark::State& state) {
  tonecap::PrintSinkGuard quiet{[](std::string_view) {}};
  const auto& s = stream();
  const auto packed = tonecap::gen::gzip(s.image);
  tonecap::LogReader p;
  for (auto _ : state) {
    auto image = tonecap::gunzip(packed);
    if (!image) {
      state.SkipWithError("gunzip failed");
      break;
    }
    p.parse(*image);
    ++p.fileId;
  }
  walkCounters(state);
  state.counters["packed_bytes"] = static_cast<double>(packed.size());
}
BENCHMARK(BM_GunzipAndWalkMixedStream)->Unit(benchmark::kMillisecond);

// The unpacked images of the files named on the command line, walked as a run
// walks them.
std::vector<std::vector<uint8_t>>& namedImages() {
  static std::vector<std::vector<uint8_t>> images;
  return images;
}

void BM_WalkNamedFiles(benchmark::State& state) {
  tonecap::PrintSinkGuard quiet{[](std::string_view) {}};
  size_t bytes = 0;
  for (const auto& image : namedImages()) bytes += image.size();
  tonecap::LogReader p;
  for (auto _ : state) {
    p.instruments.clear();
    p.fileId = 0;
    for (const auto& image : namedImages()) {
      p.parse(image);
      ++p.fileId;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["files"] = static_cast<double>(namedImages().size());
  state.counters["instruments"] = static_cast<double>(p.instruments.size());
}

// The FM chip writes of an image, as the walk hands them to the capture.
uint64_t fmWrites(const std::vector<uint8_t>& image) {
  struct Count {
    uint64_t writes = 0;
    void write(const tonecap::ChipWrite&) { ++writes; }
    void setTime(uint64_t) {}
  } count;
  if (!tonecap::looksLikeVgm(image)) return 0;
  std::vector<std::string> notes;
  tonecap::walkVgm(image, tonecap::readVgmHeader(image), count, notes);
  return count.writes;
}

void BM_WalkNamedFilesEveryChip(benchmark::State& state) {
  tonecap::PrintSinkGuard quiet{[](std::string_view) {}};
  uint64_t writes = 0;
  for (const auto& image : namedImages()) writes += fmWrites(image);
  tonecap::LogReader p;
  p.chips.setAll();
  p.chips.dual = true;
  for (auto _ : state) {
    p.instruments.clear();
    p.fileId = 0;
    for (const auto& image : namedImages()) {
      p.parse(image);
      ++p.fileId;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * writes));
  state.counters["fm_writes"] = static_cast<double>(writes);
  state.counters["instruments"] = static_cast<double>(p.instruments.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    auto bytes = tonecap::readWholeFile(argv[i]);
    auto image = tonecap::gunzip(bytes);
    namedImages().push_back(image ? std::move(*image) : std::move(bytes));
  }
  if (!namedImages().empty())
  {
    benchmark::RegisterBenchmark("BM_WalkNamedFiles", BM_WalkNamedFiles)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_WalkNamedFilesEveryChip", BM_WalkNamedFilesEveryChip)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
