// The patch drawing: the algorithm table against the carrier masks, the
// envelope sketch at the ends of every range, and painting at any size.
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

TEST(PatchDrawing, EnvelopeStaysInsideItsBoxAtEveryExtreme) {
  struct Case {
    FmOperator op;
    double peak;  // highest level reached
  };
  const Case cases[] = {
      {allRates(0, 0), 0.0},     // attack rate 0: the operator never sounds
      {allRates(31, 0), 1.0},    // instant attack to full output
      {allRates(31, 127), 0.0},  // tl 127: silent throughout
      {allRates(0, 127), 0.0},
      {FmOperator{.tl = 0, .ar = 31, .d1r = 0, .d2r = 0, .d1l = 0, .rr = 0}, 1.0},
      {FmOperator{.tl = 64, .ar = 20, .d1r = 10, .d2r = 5, .d1l = 3, .rr = 7}, 1.0 - 64 / 127.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ar " << int(c.op.ar) << " tl " << int(c.op.tl));
    const auto pts = envelopeShape(c.op);
    ASSERT_GE(pts.size(), 3u);
    EXPECT_EQ(pts.front(), (std::pair<double, double>{0.0, 0.0}));
    EXPECT_DOUBLE_EQ(pts.back().first, 1.0);
    double top = 0, lastX = 0;
    bool keyOff = false;
    for (auto [x, y] : pts) {
      EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
      EXPECT_GE(x, lastX);
      EXPECT_GE(y, 0.0);
      EXPECT_LE(y, 1.0);
      keyOff |= x == kKeyOffX;
      lastX = x, top = std::max(top, y);
    }
    EXPECT_TRUE(keyOff);
    EXPECT_NEAR(top, c.peak, 1e-9);
  }
  // Rates of 0 after the attack hold the level to key-off; release rate 0 to the end.
  const auto held = envelopeShape(FmOperator{.tl = 0, .ar = 31, .d1r = 0, .d2r = 0, .d1l = 0, .rr = 0});
  for (auto [x, y] : held)
    if (x > 0) {
      EXPECT_DOUBLE_EQ(y, 1.0) << x;
    }
  // The fastest release falls to silence at key-off.
  const auto cut = envelopeShape(allRates(31, 0));
  for (auto [x, y] : cut)
    if (x > kKeyOffX) {
      EXPECT_DOUBLE_EQ(y, 0.0) << x;
    }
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
