// Unpacking VGZ data: the reader's gunzip (zlib, inflating into room that
// grows up to ISIZE) against libdeflate decoding the same deflate stream in
// one call into a buffer of ISIZE bytes. Both skip the member header the same
// way and fail on a damaged stream, a cut stream or a stream that needs more
// room than ISIZE; only the decoder differs.
//
//   tonecap_bench_gunzip [benchmark flags] [file.vgz ...]
//
// Files named on the command line (gzip data only; others are left out) are
// measured together as a third data set, e.g. a folder of real VGZ files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/mixed_stream.hpp"
#include "tools/vgm_writer.hpp"
#include "util/fileio.hpp"
#include "vgm/processor.hpp"

#ifdef TONECAP_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

#ifdef TONECAP_HAVE_LIBDEFLATE
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The reader's rules with libdeflate as the decoder.
std::optional<Bytes> gunzipLibdeflate(libdeflate_decompressor* d, std::span<const uint8_t> data) {
  if (!tonecap::looksLikeGzip(data)) return std::nullopt;
  const size_t end = data.size() - 8;
  const uint8_t flg = data[3];
  const uint32_t expected = le32(data.data() + data.size() - 4);
  size_t pos = 10;
  if (flg & 0x04) {
    if (pos + 2 > end) return std::nullopt;
    pos += 2 + (data[pos] | static_cast<size_t>(data[pos + 1]) << 8);
  }
  for (uint8_t bit : {uint8_t{0x08}, uint8_t{0x10}}) {
    if (!(flg & bit)) continue;
    while (pos < end && data[pos] != 0) ++pos;
    ++pos;
  }
  if (flg & 0x02) pos += 2;
  if (pos > end) return std::nullopt;
  // libdeflate needs all of its room up front. A deflate stream expands at
  // most 1032 times, so the room never has to exceed that for this input.
  const size_t room = std::min<size_t>(expected, (end - pos) * 1032 + 1);
  Bytes out(room);
  size_t produced = 0;
  if (libdeflate_deflate_decompress(d, data.data() + pos, end - pos, out.data(), out.size(), &produced) !=
      LIBDEFLATE_SUCCESS)
    return std::nullopt;
  out.resize(produced);
  return out;
}
#endif

struct DataSet {
  std::vector<Bytes> files;
  size_t packed = 0, unpacked = 0;
};

DataSet& generated() {
  static DataSet set = [] {
    DataSet s;
    const auto image = tonecap::bench::mixedStream(4 << 20).image;
    s.files.push_back(tonecap::gen::gzip(image));
    s.packed = s.files[0].size();
    s.unpacked = image.size();
    return s;
  }();
  return set;
}

DataSet& named() {
  static DataSet set;
  return set;
}

void counters(benchmark::State& state, const DataSet& set) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.unpacked));  // output bytes
  state.counters["files"] = static_cast<double>(set.files.size());
  state.counters["packed_bytes"] = static_cast<double>(set.packed);
  state.counters["unpacked_bytes"] = static_cast<double>(set.unpacked);
}

void BM_GunzipZlib(benchmark::State& state, const DataSet* set) {
  for (auto _ : state) {
    for (const auto& f : set->files) {
      auto out = tonecap::gunzip(f);
      if (!out) state.SkipWithError("unpacking failed");
      benchmark::DoNotOptimize(out);
    }
  }
  counters(state, *set);
}

#ifdef TONECAP_HAVE_LIBDEFLATE
void BM_GunzipLibdeflate(benchmark::State& state, const DataSet* set) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    for (const auto& f : set->files) {
      auto out = gunzipLibdeflate(d, f);
      if (!out) state.SkipWithError("unpacking failed");
      benchmark::DoNotOptimize(out);
    }
  }
  libdeflate_free_decompressor(d);
  counters(state, *set);
}
#endif

void registerSet(const std::string& name, const DataSet* set) {
  benchmark::RegisterBenchmark(("BM_GunzipZlib/" + name).c_str(), BM_GunzipZlib, set)
      ->Unit(benchmark::kMillisecond);
#ifdef TONECAP_HAVE_LIBDEFLATE
  benchmark::RegisterBenchmark(("BM_GunzipLibdeflate/" + name).c_str(), BM_GunzipLibdeflate, set)
      ->Unit(benchmark::kMillisecond);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // Keep freed output buffers in the heap: with glibc's defaults an output
  // buffer that lands exactly on the sliding mmap threshold is mapped afresh
  // (and page-faulted in) on every iteration, which made the generated 4 MB
  // case measure the kernel rather than the decoder. A long input run reuses
  // its heap the same way. Both decoders run under the same setting.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  benchmark::Initialize(&argc, argv);
  registerSet("generated", &generated());
  DataSet& files = named();
  for (int i = 1; i < argc; ++i) {
    Bytes bytes = tonecap::readWholeFile(argv[i]);
    auto image = tonecap::gunzip(bytes);
    if (!image) continue;  // plain VGM or damaged: nothing to unpack
    files.packed += bytes.size();
    files.unpacked += image->size();
    files.files.push_back(std::move(bytes));
  }
  if (!files.files.empty()) registerSet("files", &files);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
