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

TEST(PatchDrawing, OplAndOpllConnectionsFollowTheChip) {
  // OPL four operators: the first pair's cnt x 2 + the second's.
  struct Case {
    Family family;
    uint8_t ops, alg;
    Rhythm rhythm;
    uint8_t preset;
    QStringList names;
    std::vector<std::pair<int, int>> edges;
    std::vector<bool> carriers;
    QString voice;
  };
  const Case cases[] = {
      {Family::OPL, 4, 0, Rhythm::None, 0, {"OP1", "OP2", "OP3", "OP4"}, {{0, 1}, {1, 2}, {2, 3}}, {0, 0, 0, 1}, ""},
      {Family::OPL, 4, 1, Rhythm::None, 0, {"OP1", "OP2", "OP3", "OP4"}, {{0, 1}, {2, 3}}, {0, 1, 0, 1}, ""},
      {Family::OPL, 4, 2, Rhythm::None, 0, {"OP1", "OP2", "OP3", "OP4"}, {{1, 2}, {2, 3}}, {1, 0, 0, 1}, ""},
      {Family::OPL, 4, 3, Rhythm::None, 0, {"OP1", "OP2", "OP3", "OP4"}, {{1, 2}}, {1, 0, 1, 1}, ""},
      {Family::OPL, 2, 0, Rhythm::None, 0, {"MOD", "CAR"}, {{0, 1}}, {0, 1}, ""},
      {Family::OPL, 2, 1, Rhythm::None, 0, {"MOD", "CAR"}, {}, {1, 1}, ""},
      {Family::OPL, 2, 1, Rhythm::BD, 0, {"MOD", "CAR"}, {}, {0, 1}, ""},
      {Family::OPL, 1, 0, Rhythm::HH, 0, {"HH"}, {}, {1}, ""},
      {Family::OPLL, 2, 0, Rhythm::None, 3, {"MOD", "CAR"}, {{0, 1}}, {0, 1}, "ROM voice 3"},
      {Family::OPLL, 2, 0, Rhythm::BD, 0, {"MOD", "CAR"}, {{0, 1}}, {0, 1}, "drum bd"},
      {Family::OPLL, 1, 0, Rhythm::SD, 0, {"SD"}, {}, {1}, "drum sd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << familyName(c.family) << " ops " << int(c.ops) << " alg " << int(c.alg)
                                    << " drum " << rhythmName(c.rhythm));
    FmPatch p;
    p.family = c.family, p.ops = c.ops, p.alg = c.alg, p.rhythm = c.rhythm, p.preset = c.preset;
    const PatchDrawing d = patchDrawing(CapturedPatch{.patch = p, .keyOns = 1});
    QStringList names;
    std::vector<bool> carriers;
    for (const auto& o : d.operators) names << o.name, carriers.push_back(o.carrier);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(d.edges, c.edges);
    EXPECT_EQ(carriers, c.carriers);
    EXPECT_EQ(d.voice, c.voice);
    // A row of every field the report gives an operator of the family.
    ASSERT_EQ(d.rows.size(), size_t(c.names.size()));
    EXPECT_EQ(d.columns.size(), qsizetype(traits(c.family).operatorFields.size()));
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
  // OPL: four operators, two, and a drum of one.
  for (uint8_t ops : {4, 2, 1}) {
    FmPatch opl;
    opl.family = Family::OPL, opl.ops = ops, opl.alg = 2, opl.fb = 3;
    opl.rhythm = ops == 1 ? Rhythm::CYM : Rhythm::None;
    opl.op.fill(FmOperator{.mul = 1, .tl = 10, .ar = 15, .d1r = 4, .d1l = 5, .rr = 7, .ksl = 3, .egt = 1, .ws = 4});
    patches.push_back(opl);
  }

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
