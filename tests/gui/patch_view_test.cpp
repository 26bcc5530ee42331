// The patch drawing: the algorithm table against the carrier masks, and
// painting at any size.
#include <QImage>
#include <gtest/gtest.h>

#include "fm/family.hpp"
#include "fm/opll_registers.hpp"
#include "ui/patch_view.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

TEST(PatchDrawing, AlgorithmEdgesEndInTheCarriers) {
  for (uint8_t alg = 0; alg < 8; ++alg) {
    SCOPED_TRACE(int(alg));
    uint8_t modulators = 0;
    for (auto [from, to] : algorithmEdges(alg)) {
      EXPECT_LT(from, to);  // signal flows from lower to higher numbers
      modulators |= uint8_t(1u << slotOf(from));
    }
    // An operator modulates something exactly when it is no carrier.
    FmPatch p;
    p.alg = alg;
    EXPECT_EQ(modulators, uint8_t(~traits(Family::OPN).carriers(p) & 0xF));
  }
}

FmOperator allRates(uint8_t rate, uint8_t tl) {
  return FmOperator{.tl = tl, .ar = rate, .d1r = rate, .d2r = rate, .d1l = uint8_t(rate ? 15 : 0),
              .rr = uint8_t(rate > 15 ? 15 : rate)};
}

// Pixels that differ from the top-left corner (the background).
int inkOf(const QImage& image) {
  const QRgb bg = image.pixel(0, 0);
  int ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ink += image.pixel(x, y) != bg;
  return ink;
}

QImage paint(PatchView& view, QSize size) {
  view.resize(size);
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::white);
  view.render(&image);
  return image;
}

TEST(PatchDrawing, PaintsExtremePatchesAtAnySize) {
  std::vector<FmPatch> patches;
  for (auto [rate, tl] : {std::pair<uint8_t, uint8_t>{0, 0}, {31, 0}, {31, 127}, {0, 127}}) {
    FmPatch p;
    p.op.fill(allRates(rate, tl));
    p.alg = rate ? 7 : 0, p.fb = 7, p.fms = 7, p.ams = 3;
    patches.push_back(p);
  }
  FmPatch opm = samplePatch(4);
  opm.family = Family::OPM, opm.op[0].dt2 = 3;
  patches.push_back(opm);
  // OPLL: a user patch of two operators (every field at its top) and a drum of one.
  patches.push_back(opllPatchFromRegisters({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  patches.push_back(opllDrumPatch(ChipType::YM2413, Rhythm::HH));

  PatchView view;
  const int emptyInk = inkOf(paint(view, {400, 300}));
  EXPECT_GT(emptyInk, 0);  // the hint to select an instrument
  for (const FmPatch& p : patches) {
    CapturedPatch c{.patch = p, .keyOns = 1};
    if (p.family == Family::OPM) c.lfo = {255, 127, 127, 3, 1, 31};
    view.setPatch(c, "Group 0 - YM2612");
    for (QSize size : {QSize(1, 1), QSize(30, 20), QSize(160, 140), QSize(400, 300), QSize(1600, 1000)}) {
      SCOPED_TRACE(size.width());
      const QImage image = paint(view, size);
      // Diagram, envelopes and table take far more ink than the hint alone.
      if (size.width() >= 400) {
        EXPECT_GT(inkOf(image), 3 * emptyInk);
      }
    }
  }
}

}  // namespace
}  // namespace tonecap::test
