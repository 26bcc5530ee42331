// The voices' costs: rendering a held note (CPU time per second of sound,
// one emulator per voice) on the OPN voice and the OPL voice (a
// four-operator patch on the OPL3 emulator), and the OPN voice's release after a hold of 0.1 to
// 4 seconds played in real time: how long the worker takes to bring the
// second emulator to the key-off, and how far after the release() call the
// key-off falls (the release delay a player hears). Also prints the peak of
// one carrier at tl 0 on each (the voice table's carrierPeak).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "fm/opll_registers.hpp"
#include "preview/level.hpp"
#include "preview/opl_voice.hpp"
#include "preview/opn_voice.hpp"
#include "preview/render.hpp"
#include "tools/gen_data.hpp"

namespace {

using namespace tonecap;

FmPatch sine() {
  FmPatch p;
  p.alg = 7;
  for (FmOperator& o : p.op) o = FmOperator{.mul = 1, .tl = 127, .ar = 31, .d1r = 0, .d2r = 0, .d1l = 0, .rr = 8};
  p.op[3].tl = 0;
  return p;
}

void BM_HeldNote(benchmark::State& state) {
  std::vector<int16_t> block(2 * 1024);
  for (auto _ : state) {
    OpnVoice voice(gen::samplePatch(3));
    voice.start(60, 127);
    for (int i = 0; i < 43; ++i) voice.render(block.data(), 1024);  // about one second
    benchmark::DoNotOptimize(block.data());
  }
  state.SetLabel("one second of sound");
}
BENCHMARK(BM_HeldNote)->Unit(benchmark::kMillisecond);

void BM_OplHeldNote(benchmark::State& state) {
  std::vector<int16_t> block(2 * 1024);
  FmPatch p = gen::oplSine(4);
  p.alg = 1;
  for (auto _ : state) {
    OplVoice voice(p);
    voice.start(60, 127);
    for (int i = 0; i < 43; ++i) voice.render(block.data(), 1024);  // about one second
    benchmark::DoNotOptimize(block.data());
  }
  state.SetLabel("one second of sound");
}
BENCHMARK(BM_OplHeldNote)->Unit(benchmark::kMillisecond);

// The first press of a key at the hearing level: the note's gain found by
// rendering its --wav note (1.5 s) once, per family (0 OPN, 2 OPL, 3 OPLL).
void BM_HearingGain(benchmark::State& state) {
  CapturedPatch c;
  c.patch = state.range(0) == 0 ? gen::samplePatch(3) : gen::oplSine(2);
  if (state.range(0) == 3) c.patch = opllPatchFromRegisters({0x21, 0x61, 0x1C, 0x07, 0xF3, 0xC5, 0x24, 0x36});
  for (auto _ : state) benchmark::DoNotOptimize(renderedHearingGain(atHearingLevel(c), 60));
  state.SetLabel(std::string(familyName(c.patch.family)) + ": the delay of a key's first note");
}
BENCHMARK(BM_HearingGain)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// A hold of `range(0)` ms rendered block by block at the pace of the
// output (one 512-frame block every 11.6 ms), then release(): the release
// delay is the key-off frame less the frame at release(), in ms, and the
// stall the time render() waited for the worker.
void BM_Release(benchmark::State& state) {
  const auto holdFrames = static_cast<size_t>(state.range(0) * 44100 / 1000);
  std::vector<int16_t> block(2 * 512);
  double delayMs = 0, stallMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    OpnVoice voice(gen::samplePatch(3));
    voice.start(60, 127);
    for (size_t at = 0; at < holdFrames; at += 512) voice.render(block.data(), 512);
    state.ResumeTiming();
    const uint64_t at = voice.position();
    voice.release();
    delayMs = double(voice.releaseFrame() - at) * 1000.0 / 44100;
    // Play on in real time until the switch.
    auto next = std::chrono::steady_clock::now();
    double stall = 0;
    while (voice.position() <= voice.releaseFrame()) {
      std::this_thread::sleep_until(next);
      next += std::chrono::microseconds(11610);
      const auto t0 = std::chrono::steady_clock::now();
      voice.render(block.data(), 512);
      stall = std::max(stall, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    stallMs = stall;
  }
  state.counters["release_delay_ms"] = delayMs;
  state.counters["longest_render_ms"] = stallMs;
}
BENCHMARK(BM_Release)->Arg(100)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  OpnVoice voice(sine());
  voice.start(60, 127);
  std::vector<int16_t> s(2 * 44100);
  voice.render(s.data(), 44100);
  std::printf("one carrier at tl 0, middle C: peak %d\n", peakOf(s));
  OplVoice opl(gen::oplSine(2));
  opl.start(60, 127);
  opl.render(s.data(), 44100);
  std::printf("one OPL carrier at tl 0, middle C: peak %d\n", peakOf(s));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
