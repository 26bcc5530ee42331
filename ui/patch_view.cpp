#include "ui/patch_view.hpp"

#include "fm/family.hpp"
#include "preview/envelope.hpp"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tonecap {

std::vector<std::pair<int, int>> algorithmEdges(uint8_t alg) {
  //   0: 1 > 2 > 3 > 4          4: 1 > 2,  3 > 4
  //   1: (1 + 2) > 3 > 4        5: 1 > 2, 1 > 3, 1 > 4
  //   2: (1 + (2 > 3)) > 4      6: 1 > 2,  3,  4
  //   3: ((1 > 2) + 3) > 4      7: 1, 2, 3, 4
  switch (alg & 7) {
    case 0: return {{1, 2}, {2, 3}, {3, 4}};
    case 1: return {{1, 3}, {2, 3}, {3, 4}};
    case 2: return {{1, 4}, {2, 3}, {3, 4}};
    case 3: return {{1, 2}, {2, 4}, {3, 4}};
    case 4: return {{1, 2}, {3, 4}};
    case 5: return {{1, 2}, {1, 3}, {1, 4}};
    case 6: return {{1, 2}};
    default: return {};
  }
}

bool isCarrier(const FmPatch& patch, int n) { return traits(patch.family).carriers(patch) >> slotOf(n) & 1; }

PatchView::PatchView(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
}

void PatchView::setPatch(const CapturedPatch& patch, const QString& title) {
  patch_ = patch;
  title_ = title;
  update();
}

void PatchView::setNote(uint8_t key) {
  note_ = key;
  update();
}

void PatchView::clear() {
  patch_.reset();
  title_.clear();
  update();
}

namespace {

struct Names {
  std::array<const char*, 4> op;  // chip operator 1..4
  const char* fms;
};

Names namesOf(Family family) {
  if (family == Family::OPM) return {{"M1", "C1", "M2", "C2"}, "pms"};
  return {{"OP1", "OP2", "OP3", "OP4"}, "fms"};
}

void arrow(QPainter& p, QPointF from, QPointF to, double head) {
  p.drawLine(from, to);
  const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
  QPolygonF tip;
  tip << to << to - QPointF(head * std::cos(a - 0.45), head * std::sin(a - 0.45))
      << to - QPointF(head * std::cos(a + 0.45), head * std::sin(a + 0.45));
  p.setBrush(p.pen().color());
  p.drawPolygon(tip);
  p.setBrush(Qt::NoBrush);
}

// Where the algorithm diagram puts its operators: columns from the
// modulators at the left to the carriers at the right.
struct AlgorithmGrid {
  int columns = 1;
  size_t rows = 1;  // operators in the fullest column
  std::array<std::vector<int>, 4> byColumn;
};

AlgorithmGrid algorithmGrid(const FmPatch& patch) {
  const auto edges = algorithmEdges(patch.alg);
  // Column of each operator: carriers at the right, each modulator one
  // column left of the furthest-left operator it modulates.
  std::array<int, 5> depth{};
  for (int pass = 0; pass < 4; ++pass)
    for (auto [from, to] : edges) depth[from] = std::max(depth[from], depth[to] + 1);
  AlgorithmGrid g;
  g.columns = 1 + *std::max_element(depth.begin() + 1, depth.end());
  for (int n = 1; n <= 4; ++n) g.byColumn[g.columns - 1 - depth[n]].push_back(n);
  for (const auto& c : g.byColumn) g.rows = std::max(g.rows, c.size());
  return g;
}

// The side of an operator's box in `area`.
double boxSide(const QRectF& area, const AlgorithmGrid& g) {
  const double cellW = area.width() * 0.88 / g.columns;
  return std::max(8.0, std::min(cellW * 0.62, area.height() / static_cast<double>(g.rows) * 0.62));
}

// The widest label of a family's operators.
const char* widestLabel(const Names& names) {
  return *std::max_element(names.op.begin(), names.op.end(),
                           [](const char* a, const char* b) { return std::strlen(a) < std::strlen(b); });
}

// The label size in a box of side `box`: the table's size `wanted` when the
// widest label fits, else the largest that does (at least 6).
int labelPixels(double box, int wanted, const Names& names, const QFont& base) {
  QFont f = base;
  for (int px = wanted; px > 6; --px) {
    f.setPixelSize(px);
    const QFontMetricsF fm(f);
    if (fm.horizontalAdvance(QString::fromLatin1(widestLabel(names))) <= box * 0.86 && fm.height() <= box * 0.75)
      return px;
  }
  return 6;
}

// The width the diagram needs for boxes that hold labels of `px` pixels.
double diagramWidthFor(const AlgorithmGrid& g, int px, const Names& names, const QFont& base) {
  QFont f = base;
  f.setPixelSize(px);
  const double box = QFontMetricsF(f).horizontalAdvance(QString::fromLatin1(widestLabel(names))) / 0.86 + 2;
  return box / 0.62 * g.columns / 0.88;
}

void drawAlgorithm(QPainter& p, const QRectF& area, const FmPatch& patch, const Names& names, const QPalette& pal,
                   int labelPx) {
  const auto edges = algorithmEdges(patch.alg);
  const AlgorithmGrid g = algorithmGrid(patch);
  const int columns = g.columns;
  const auto& byColumn = g.byColumn;

  const double outW = area.width() * 0.12;
  const double cellW = (area.width() - outW) / columns;
  const double box = boxSide(area, g);
  std::array<QRectF, 5> boxes;
  for (int c = 0; c < columns; ++c) {
    const auto& ops = byColumn[c];
    const double cellH = area.height() / static_cast<double>(ops.size());
    for (size_t i = 0; i < ops.size(); ++i) {
      const QPointF centre(area.left() + cellW * (c + 0.5), area.top() + cellH * (static_cast<double>(i) + 0.5));
      boxes[ops[i]] = QRectF(centre.x() - box / 2, centre.y() - box / 2, box, box);
    }
  }

  const double head = std::max(3.0, box * 0.18);
  QPen line(pal.color(QPalette::Text), std::max(1.0, box / 24));
  p.setPen(line);
  for (auto [from, to] : edges) {
    const QRectF a = boxes[from], b = boxes[to];
    arrow(p, QPointF(a.right(), a.center().y()), QPointF(b.left(), b.center().y()), head);
  }
  const QPointF out(area.right() - outW * 0.3, area.center().y());
  for (int n = 1; n <= 4; ++n)
    if (isCarrier(patch, n)) p.drawLine(QPointF(boxes[n].right(), boxes[n].center().y()), out);
  arrow(p, out, QPointF(area.right(), out.y()), head);

  // Feedback of operator 1: a loop from its output back to its input.
  const QRectF op1 = boxes[1];
  const double lift = box * 0.28;
  QPainterPath loop(QPointF(op1.right(), op1.center().y()));
  loop.lineTo(op1.right() + lift, op1.center().y());
  loop.lineTo(op1.right() + lift, op1.top() - lift);
  loop.lineTo(op1.left() - lift, op1.top() - lift);
  loop.lineTo(op1.left() - lift, op1.center().y());
  QPen fbPen = line;
  if (patch.fb == 0) fbPen.setStyle(Qt::DotLine);
  p.setPen(fbPen);
  p.drawPath(loop);
  p.setPen(line);
  arrow(p, QPointF(op1.left() - lift, op1.center().y()), QPointF(op1.left(), op1.center().y()), head * 0.8);

  QFont label = p.font();
  label.setPixelSize(labelPx);
  p.setFont(label);
  for (int n = 1; n <= 4; ++n) {
    const bool carrier = isCarrier(patch, n);
    p.setBrush(carrier ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    p.setPen(line);
    p.drawRoundedRect(boxes[n], box * 0.12, box * 0.12);
    p.setPen(carrier ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    p.drawText(boxes[n], Qt::AlignCenter, QString::fromLatin1(names.op[n - 1]));
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(pal.color(QPalette::Text));
  p.drawText(QRectF(op1.left() - lift, op1.top() - lift - box * 0.45, box * 2, box * 0.4),
             Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("fb %1").arg(patch.fb));
}

// One operator's envelope: level in decibels (full output at the top,
// -96 dB at the bottom, -48 dB dotted, so a modulator at a high tl is seen
// too) over time, linear from key-on to kEnvelopeEndMs, ticks every half
// second, the key-off dashed.
void drawEnvelope(QPainter& p, const QRectF& cell, const std::vector<EnvelopePoint>& curve, const QString& name,
                  bool carrier, const QPalette& pal) {
  const QFontMetricsF fm(p.font());
  QFont tickFont = p.font();
  tickFont.setPixelSize(std::max(7, p.font().pixelSize() - 2));
  const double tickH = QFontMetricsF(tickFont).height();
  const QRectF plot = cell.adjusted(2, fm.height() + 1, -2, -2 - tickH);
  p.setPen(carrier ? pal.color(QPalette::Highlight) : pal.color(QPalette::Text));
  p.drawText(QRectF(cell.left() + 2, cell.top(), cell.width() - 4, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             name + (carrier ? QStringLiteral(" (carrier)") : QString()));
  p.setPen(QPen(pal.color(QPalette::Mid), 1));
  p.drawRect(plot);
  if (plot.width() < 4 || plot.height() < 4) return;
  auto xOf = [&](double ms) { return plot.left() + plot.width() * std::clamp(ms / kEnvelopeEndMs, 0.0, 1.0); };

  const QFont saved = p.font();
  p.setFont(tickFont);
  p.setPen(pal.color(QPalette::PlaceholderText));
  for (int ms = 0; ms <= kEnvelopeEndMs; ms += 500) {
    const double x = xOf(ms);
    p.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 2));
    const QString text = ms == 0 ? QStringLiteral("0") : QStringLiteral("%1 s").arg(ms / 1000.0);
    const Qt::Alignment align = ms == 0 ? Qt::AlignLeft : ms >= kEnvelopeEndMs ? Qt::AlignRight : Qt::AlignHCenter;
    const double w = QFontMetricsF(tickFont).horizontalAdvance(text) + 2;
    const double left = align == Qt::AlignLeft ? x : align == Qt::AlignRight ? x - w : x - w / 2;
    p.drawText(QRectF(left, plot.bottom() + 1, w, tickH), align | Qt::AlignTop, text);
  }
  auto yOf = [&](double level) {
    const double db = level > 0 ? std::max(20 * std::log10(std::min(level, 1.0)), -kEnvelopeFloorDb) : -kEnvelopeFloorDb;
    return plot.bottom() - (db + kEnvelopeFloorDb) / kEnvelopeFloorDb * plot.height();
  };
  p.setPen(QPen(pal.color(QPalette::Mid), 1, Qt::DotLine));
  p.drawLine(QPointF(plot.left(), yOf(std::pow(10.0, -kEnvelopeFloorDb / 40))),
             QPointF(plot.right(), yOf(std::pow(10.0, -kEnvelopeFloorDb / 40))));
  p.setPen(pal.color(QPalette::PlaceholderText));
  p.drawText(QRectF(plot.left() + 2, plot.top(), plot.width() / 2, tickH), Qt::AlignLeft | Qt::AlignTop,
             QStringLiteral("0 dB"));
  p.drawText(QRectF(plot.left() + 2, yOf(std::pow(10.0, -kEnvelopeFloorDb / 40)), plot.width() / 2, tickH),
             Qt::AlignLeft | Qt::AlignTop, QStringLiteral("-%1").arg(kEnvelopeFloorDb / 2));
  const double keyOff = xOf(kEnvelopeKeyOffMs);
  p.setPen(QPen(pal.color(QPalette::Mid), 1, Qt::DashLine));
  p.drawLine(QPointF(keyOff, plot.top()), QPointF(keyOff, plot.bottom()));
  p.setPen(pal.color(QPalette::PlaceholderText));
  p.drawText(QRectF(keyOff + 2, plot.top(), plot.right() - keyOff - 2, tickH), Qt::AlignLeft | Qt::AlignTop,
             QStringLiteral("off"));
  p.setFont(saved);

  QPolygonF line;
  for (const EnvelopePoint& e : curve)
    line << QPointF(xOf(e.ms), yOf(e.level));
  p.setPen(QPen(carrier ? pal.color(QPalette::Highlight) : pal.color(QPalette::Text), 1.6));
  p.drawPolyline(line);
}

void drawFields(QPainter& p, const QRectF& area, const CapturedPatch& captured, const Names& names,
                const QPalette& pal) {
  const FmPatch& patch = captured.patch;
  const bool opm = patch.family == Family::OPM;
  const QStringList head = opm ? QStringList{"", "ar", "d1r", "d2r", "rr", "d1l", "tl", "ks", "mul", "dt1", "dt2",
                                              "ame"}
                               : QStringList{"", "ar", "d1r", "d2r", "rr", "d1l", "tl", "rs", "mul", "dt", "am",
                                              "ssg"};
  const int rows = 6, cols = static_cast<int>(head.size());
  const double rowH = area.height() / rows;
  const double nameW = area.width() * 0.13;
  const double colW = (area.width() - nameW) / (cols - 1);
  auto cell = [&](int row, int col) {
    return col == 0 ? QRectF(area.left(), area.top() + row * rowH, nameW, rowH)
                    : QRectF(area.left() + nameW + (col - 1) * colW, area.top() + row * rowH, colW, rowH);
  };

  p.setPen(pal.color(QPalette::Text));
  QString channel = QStringLiteral("alg %1   fb %2   %3 %4   ams %5")
                        .arg(patch.alg)
                        .arg(patch.fb)
                        .arg(QString::fromLatin1(names.fms))
                        .arg(patch.fms)
                        .arg(patch.ams);
  if (opm)
    channel += QStringLiteral("   lfrq %1  amd %2  pmd %3  wf %4  ne %5  nfrq %6")
                   .arg(captured.lfo.lfrq)
                   .arg(captured.lfo.amd)
                   .arg(captured.lfo.pmd)
                   .arg(captured.lfo.wf)
                   .arg(captured.lfo.ne)
                   .arg(captured.lfo.nfrq);
  p.drawText(QRectF(area.left(), area.top(), area.width(), rowH), Qt::AlignLeft | Qt::AlignVCenter, channel);
  p.setPen(pal.color(QPalette::PlaceholderText));
  for (int c = 1; c < cols; ++c) p.drawText(cell(1, c), Qt::AlignCenter, head[c]);
  for (int n = 1; n <= 4; ++n) {
    const FmOperator& o = patch.op[slotOf(n)];
    const int row = 1 + n;
    if (n % 2 == 1) p.fillRect(QRectF(area.left(), area.top() + row * rowH, area.width(), rowH),
                               pal.color(QPalette::AlternateBase));
    p.setPen(isCarrier(patch, n) ? pal.color(QPalette::Highlight) : pal.color(QPalette::Text));
    p.drawText(cell(row, 0), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(names.op[n - 1]));
    p.setPen(pal.color(QPalette::Text));
    const std::array<int, 11> v = {o.ar, o.d1r, o.d2r, o.rr, o.d1l, o.tl, o.rs, o.mul, o.dt, opm ? o.dt2 : o.am,
                                   opm ? o.am : o.ssg_eg};
    for (int c = 1; c < cols; ++c) p.drawText(cell(row, c), Qt::AlignCenter, QString::number(v[c - 1]));
  }
}

// An OPLL patch: the modulator feeding the carrier (a drum of one operator:
// that operator alone), an envelope per operator, and the fields by the
// names the report gives them (the family table's lists).
//
// The envelope sketch is the four-operator one fed with OPLL fields: the
// 6-bit tl doubled to the 7-bit scale, and a decaying tone (egt 0) going on
// falling from its sustain level at its release rate while the key is held.
FmOperator opllEnvelopeOperator(const FmOperator& o) {
  FmOperator e = o;
  e.tl = static_cast<uint8_t>(std::min(127, o.tl * 2));
  e.ar = static_cast<uint8_t>(o.ar * 2);
  e.d1r = static_cast<uint8_t>(o.d1r * 2);
  e.d2r = o.egt ? 0 : static_cast<uint8_t>(o.rr * 2);
  return e;
}

void drawOpll(QPainter& p, const QRectF& graphics, const QRectF& table, double line, const CapturedPatch& captured,
              const QPalette& pal) {
  const FmPatch& patch = captured.patch;
  const FamilyTraits& family = traits(patch.family);
  const unsigned ops = std::clamp<unsigned>(patch.ops, 1, 2);
  const char* names[2] = {ops == 1 ? "OP" : "MOD", "CAR"};
  QPen pen(pal.color(QPalette::Text), 1.2);

  // Diagram: boxes left to right, the last one the carrier.
  const QRectF diagram(graphics.left(), graphics.top() + line, graphics.width() * 0.38, graphics.height() - line);
  const double box = std::max(8.0, std::min(diagram.width() / 4.0, diagram.height() * 0.4));
  const double y = diagram.center().y();
  std::array<QRectF, 2> boxes;
  for (unsigned i = 0; i < ops; ++i)
    boxes[i] = QRectF(diagram.left() + box * (0.6 + 1.7 * i), y - box / 2, box, box);
  const double head = std::max(3.0, box * 0.18);
  p.setPen(pen);
  if (ops == 2) arrow(p, QPointF(boxes[0].right(), y), QPointF(boxes[1].left(), y), head);
  arrow(p, QPointF(boxes[ops - 1].right(), y), QPointF(boxes[ops - 1].right() + box * 0.8, y), head);
  for (unsigned i = 0; i < ops; ++i) {
    const bool carrier = family.carriers(patch) >> i & 1;
    p.setBrush(carrier ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    p.setPen(pen);
    p.drawRoundedRect(boxes[i], box * 0.12, box * 0.12);
    p.setPen(carrier ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    p.drawText(boxes[i], Qt::AlignCenter, QString::fromLatin1(names[i]));
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(pal.color(QPalette::Text));
  p.drawText(QRectF(boxes[0].left(), boxes[0].top() - line * 1.2, box * 3, line), Qt::AlignLeft | Qt::AlignBottom,
             QStringLiteral("fb %1").arg(patch.fb));

  const QRectF envelopes(diagram.right() + 8, graphics.top(), graphics.right() - diagram.right() - 8,
                         graphics.height());
  const double cw = envelopes.width() / ops;
  // Drawn as a four-operator envelope of middle C, timed as on a YM2612.
  const EnvelopeTiming timing = envelopeTiming(ChipType::YM2612, 60, kEnvelopeKeyOffMs, kEnvelopeEndMs);
  for (unsigned i = 0; i < ops; ++i)
    drawEnvelope(p, QRectF(envelopes.left() + cw * i, envelopes.top(), cw - 4, envelopes.height() - 4),
                 operatorEnvelope(Family::OPN, opllEnvelopeOperator(patch.op[i]), timing),
                 QString::fromLatin1(names[i]), family.carriers(patch) >> i & 1, pal);

  // The channel's fields on one line, then a row per operator.
  QStringList channel;
  for (const PatchField& f : family.headFields) {
    const QString value = f.text ? QString::fromLatin1(f.text(captured).data(), static_cast<int>(f.text(captured).size()))
                                 : QString::number(f.number(captured));
    if (!value.isEmpty()) channel << QString::fromLatin1(f.name.data(), static_cast<int>(f.name.size())) + " " + value;
  }
  const int cols = 1 + static_cast<int>(family.operatorFields.size());
  const double rowH = table.height() / 6, nameW = table.width() * 0.13, colW = (table.width() - nameW) / (cols - 1);
  auto cell = [&](int row, int col) {
    return col == 0 ? QRectF(table.left(), table.top() + row * rowH, nameW, rowH)
                    : QRectF(table.left() + nameW + (col - 1) * colW, table.top() + row * rowH, colW, rowH);
  };
  p.setPen(pal.color(QPalette::Text));
  p.drawText(QRectF(table.left(), table.top(), table.width(), rowH), Qt::AlignLeft | Qt::AlignVCenter,
             channel.join(QStringLiteral("   ")));
  p.setPen(pal.color(QPalette::PlaceholderText));
  for (int c = 1; c < cols; ++c) {
    const std::string_view name = family.operatorFields[static_cast<size_t>(c - 1)].name;
    p.drawText(cell(1, c), Qt::AlignCenter, QString::fromLatin1(name.data(), static_cast<int>(name.size())));
  }
  for (unsigned i = 0; i < ops; ++i) {
    const int row = 2 + static_cast<int>(i);
    p.setPen((family.carriers(patch) >> i & 1) ? pal.color(QPalette::Highlight) : pal.color(QPalette::Text));
    p.drawText(cell(row, 0), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(names[i]));
    p.setPen(pal.color(QPalette::Text));
    for (int c = 1; c < cols; ++c)
      p.drawText(cell(row, c), Qt::AlignCenter,
                 QString::number(family.operatorFields[static_cast<size_t>(c - 1)].number(patch.op[i])));
  }
}

}  // namespace

namespace {

// The sizes of the drawing in `r`: the text, the title line, the graphics
// (diagram and envelopes) and the table.
struct Layout {
  QFont font;
  double line = 0;
  QRectF diagram, envelopes, table;
  int labelPx = 0;
};

// The layout with the text at `px` pixels.
Layout layoutAt(const QRectF& r, const QFont& base, const FmPatch& patch, int px) {
  Layout l;
  l.font = base;
  l.font.setPixelSize(px);
  l.line = QFontMetricsF(l.font).height();
  const double tableH = std::min(r.height() * 0.4, l.line * 6.6);
  const QRectF graphics(r.left(), r.top() + l.line * 1.3, r.width(), r.height() - l.line * 1.3 - tableH - 4);
  l.table = QRectF(r.left(), r.bottom() - tableH, r.width(), tableH);
  // The diagram takes the width its labels need at the table's size, from
  // 38% up to half of the drawing; the envelopes the rest.
  const Names names = namesOf(patch.family);
  const AlgorithmGrid grid = algorithmGrid(patch);
  const double width = std::clamp(diagramWidthFor(grid, l.font.pixelSize(), names, l.font) + l.line * 0.6,
                                  graphics.width() * 0.38, graphics.width() * 0.5);
  l.diagram = QRectF(graphics.left() + l.line * 0.6, graphics.top() + l.line, width - l.line * 0.6,
                     graphics.height() - l.line);
  l.labelPx = labelPixels(boxSide(l.diagram, grid), l.font.pixelSize(), names, l.font);
  l.envelopes = QRectF(graphics.left() + width + 8, graphics.top(), graphics.width() - width - 8, graphics.height());
  return l;
}

// The text as large as the drawing's size allows, but never larger than the
// diagram's labels: a wide, low drawing (a wide window) limits the boxes by
// their height, and the table's text gives way to them.
Layout layoutIn(const QRectF& r, const QFont& base, const FmPatch& patch) {
  for (int px = std::clamp(static_cast<int>(std::min(r.height() / 20, r.width() / 38)), 7, 15);; --px) {
    Layout l = layoutAt(r, base, patch, px);
    if (l.labelPx >= px || px <= 7) return l;
  }
}

}  // namespace

PatchView::TextSizes PatchView::textSizes() const {
  const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
  if (!patch_ || r.width() < 20 || r.height() < 20) return {};
  const Layout l = layoutIn(r, font(), patch_->patch);
  return {l.font.pixelSize(), l.labelPx};
}

void PatchView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
  if (r.width() < 20 || r.height() < 20) return;

  if (!patch_) {
    QFont font = p.font();
    font.setPixelSize(std::clamp(static_cast<int>(std::min(r.height() / 20, r.width() / 38)), 7, 15));
    p.setFont(font);
    p.setPen(pal.color(QPalette::PlaceholderText));
    p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("Select an instrument to see its patch."));
    return;
  }
  const CapturedPatch& captured = *patch_;
  const FmPatch& patch = captured.patch;
  const Names names = namesOf(patch.family);
  const Layout l = layoutIn(r, p.font(), patch);

  QFont bold = l.font;
  bold.setBold(true);
  p.setFont(bold);
  p.setPen(pal.color(QPalette::Text));
  p.drawText(QRectF(r.left(), r.top(), r.width(), l.line), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(bold).elidedText(title_, Qt::ElideMiddle, r.width()));
  p.setFont(l.font);

  if (patch.family == Family::OPLL) {
    const double top = r.top() + l.line * 1.3;
    drawOpll(p, QRectF(r.left(), top, r.width(), l.table.top() - 4 - top), l.table, l.line, captured, pal);
    return;
  }
  drawAlgorithm(p, l.diagram, patch, names, pal, l.labelPx);
  p.setFont(l.font);

  const EnvelopeTiming timing = envelopeTiming(captured.chip.type, note_, kEnvelopeKeyOffMs, kEnvelopeEndMs);
  const double cw = l.envelopes.width() / 2, ch = l.envelopes.height() / 2;
  for (int n = 1; n <= 4; ++n) {
    const QRectF cell(l.envelopes.left() + cw * ((n - 1) % 2), l.envelopes.top() + ch * ((n - 1) / 2), cw - 4, ch - 4);
    const FmOperator& op = patch.op[slotOf(n)];
    drawEnvelope(p, cell, operatorEnvelope(patch.family, op, timing), QString::fromLatin1(names.op[n - 1]),
                 isCarrier(patch, n), pal);
  }
  drawFields(p, l.table, captured, names, pal);
}

}  // namespace tonecap
