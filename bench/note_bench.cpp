// One note of 1.5 s (held 1 s, released 0.5 s) rendered as `tonecap-cli
// --wav` renders it, for every family: OPN through libgme's YM2612, OPM
// through the project's own YM2151 engine and resampler, OPL and OPLL
// through AdPlug's Nuked OPL3. The CPU time per note is the figure to hold
// to (at most 5 ms: 300 times real time). Also: the OPM engine alone at its
// own rate, and the resampler's share.
#include <benchmark/benchmark.h>

#include <vector>

#include "fm/opll_registers.hpp"
#include "preview/render.hpp"
#include "synth/chip_synth.hpp"
#include "synth/opm.hpp"
#include "tools/gen_data.hpp"

namespace {

using namespace tonecap;

CapturedPatch capture(Family family) {
  CapturedPatch c;
  c.patch = gen::samplePatch(3);
  for (FmOperator& o : c.patch.op) o.ar = 28, o.rr = 6;
  c.patch.family = family;
  switch (family) {
    case Family::OPN: c.chip = kFirstYM2612; break;
    case Family::OPM:
      for (FmOperator& o : c.patch.op) o.ssg_eg = 0;
      c.chip = {ChipType::YM2151, 0};
      c.lfo = {.lfrq = 0xC8, .amd = 10, .pmd = 20, .wf = 2};
      break;
    case Family::OPL:
      c.patch = gen::oplSine(4);
      c.patch.alg = 1;
      c.chip = {ChipType::YMF262, 0};
      break;
    case Family::OPLL:
      c.patch = opllPatchFromRegisters({0x71, 0x21, 0x1C, 0x07, 0xF2, 0xF5, 0x13, 0x17});
      c.chip = {ChipType::YM2413, 0};
      break;
  }
  return c;
}

void BM_NoteRender(benchmark::State& state) {
  const auto family = static_cast<Family>(state.range(0));
  const CapturedPatch c = capture(family);
  const NoteOptions options{.key = 60, .holdSeconds = 1.0, .releaseSeconds = 0.5};
  for (auto _ : state) {
    std::optional<Pcm> pcm = renderPreview(c, options);
    benchmark::DoNotOptimize(pcm->samples.data());
  }
  state.SetLabel(std::string(familyName(family)) + ", a 1.5 s note");
}
BENCHMARK(BM_NoteRender)
    ->Arg(int(Family::OPN))
    ->Arg(int(Family::OPM))
    ->Arg(int(Family::OPL))
    ->Arg(int(Family::OPLL))
    ->Unit(benchmark::kMillisecond);

// The OPM engine alone: 1.5 s at 55930 Hz, one channel keyed.
void BM_OpmEngine(benchmark::State& state) {
  std::vector<int32_t> out(2 * 83896);
  for (auto _ : state) {
    synth::Opm opm;
    opm.write(0, 0x20, 0xC4);
    for (uint8_t s = 0; s < 4; ++s) {
      opm.write(0, 0x40 + 8 * s, 0x12), opm.write(0, 0x60 + 8 * s, 20), opm.write(0, 0x80 + 8 * s, 28);
      opm.write(0, 0xA0 + 8 * s, 5), opm.write(0, 0xE0 + 8 * s, 0x36);
    }
    opm.write(0, 0x28, 0x4A), opm.write(0, 0x08, 0x78);
    opm.generate(out.data(), out.size() / 2);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel("1.5 s at the chip's rate");
}
BENCHMARK(BM_OpmEngine)->Unit(benchmark::kMillisecond);

// The resampler with the chip silent: 1.5 s at 44.1 kHz.
void BM_Resampler(benchmark::State& state) {
  std::vector<int16_t> out(2 * 66150);
  for (auto _ : state) {
    synth::SynthStream stream(synth::makeChipSynth(ChipType::YM2151), 44100);
    stream.render(out.data(), 66150);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel("1.5 s, silent chip");
}
BENCHMARK(BM_Resampler)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
