#include "ui/patch_view.hpp"

#include "fm/family.hpp"
#include "preview/envelope.hpp"
#include "preview/voice.hpp"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>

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

namespace {

QString latin(std::string_view text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

// The operators of an OPL or OPLL patch in op[] order, and who modulates
// whom: a pair's modulator its carrier unless the pair adds (cnt 1); a
// drum of one operator alone, named by its drum.
void twoOperatorFamily(const FmPatch& patch, PatchDrawing& d) {
  const unsigned ops = std::clamp<unsigned>(patch.ops, 1, patch.family == Family::OPL ? 4 : 2);
  if (ops == 1) {
    d.operators.push_back({latin(rhythmName(patch.rhythm)).toUpper(), 0, false});
    if (d.operators[0].name.isEmpty()) d.operators[0].name = QStringLiteral("OP");
    return;
  }
  if (ops == 4) {
    for (unsigned s = 0; s < 4; ++s) d.operators.push_back({QStringLiteral("OP%1").arg(s + 1), s, false});
    //   alg 0  1 > 2 > 3 > 4    1  1 > 2,  3 > 4    2  1,  2 > 3 > 4    3  1,  2 > 3,  4
    constexpr std::array<std::array<bool, 3>, 4> kLinks = {{{true, true, true},
                                                            {true, false, true},
                                                            {false, true, true},
                                                            {false, true, false}}};
    for (int i = 0; i < 3; ++i)
      if (kLinks[patch.alg & 3][static_cast<size_t>(i)]) d.edges.push_back({i, i + 1});
  } else {
    d.operators.push_back({QStringLiteral("MOD"), 0, false});
    d.operators.push_back({QStringLiteral("CAR"), 1, false});
    // The OPLL's pair is always a chain; an OPL pair adds at cnt 1.
    if (patch.family == Family::OPLL || !(patch.alg & 1)) d.edges.push_back({0, 1});
  }
  d.feedback = true;
}

}  // namespace

PatchDrawing patchDrawing(const CapturedPatch& captured) {
  const FmPatch& patch = captured.patch;
  const FamilyTraits& family = traits(patch.family);
  PatchDrawing d;
  switch (patch.family) {
    case Family::OPN:
    case Family::OPM: {
      constexpr std::array<const char*, 4> kOpm = {"M1", "C1", "M2", "C2"};
      for (int n = 1; n <= 4; ++n)
        d.operators.push_back({patch.family == Family::OPM ? QString::fromLatin1(kOpm[static_cast<size_t>(n - 1)])
                                                           : QStringLiteral("OP%1").arg(n),
                               slotOf(n), false});
      for (auto [from, to] : algorithmEdges(patch.alg)) d.edges.push_back({from - 1, to - 1});
      d.feedback = true;
      break;
    }
    case Family::OPL: twoOperatorFamily(patch, d); break;
    case Family::OPLL:
      twoOperatorFamily(patch, d);
      d.voice = patch.rhythm != Rhythm::None ? QStringLiteral("drum ") + latin(rhythmName(patch.rhythm))
                : patch.preset             ? QStringLiteral("ROM voice %1").arg(patch.preset)
                                           : QStringLiteral("user patch");
      break;
  }
  const uint8_t carriers = family.carriers(patch);
  for (PatchDrawing::Operator& o : d.operators) o.carrier = carriers >> o.slot & 1;

  auto field = [&](const PatchField& f) {
    const QString value = f.text ? latin(f.text(captured)) : QString::number(f.number(captured));
    if (!value.isEmpty()) d.channel << latin(f.name) + QLatin1Char(' ') + value;
  };
  for (const PatchField& f : family.headFields) field(f);
  for (const PatchField& f : family.tailFields) field(f);
  for (const OperatorField& f : family.operatorFields) d.columns << latin(f.name);
  for (const PatchDrawing::Operator& o : d.operators) {
    QStringList row;
    for (const OperatorField& f : family.operatorFields) row << QString::number(f.number(patch.op[o.slot]));
    d.rows.push_back(row);
  }
  return d;
}

PatchView::PatchView(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
}

void PatchView::setPatch(const CapturedPatch& patch, const QString& title) {
  patch_ = patch;
  drawing_ = patchDrawing(patch);
  title_ = title;
  update();
}

void PatchView::setNote(uint8_t key) {
  note_ = key;
  update();
}

void PatchView::clear() {
  patch_.reset();
  drawing_ = {};
  title_.clear();
  update();
}

namespace {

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

// Where the diagram puts its operators: columns from the modulators at the
// left to the carriers at the right.
struct DiagramGrid {
  int columns = 1;
  size_t rows = 1;  // operators in the fullest column
  std::vector<std::vector<int>> byColumn;
};

DiagramGrid diagramGrid(const PatchDrawing& d) {
  // Column of each operator: carriers at the right, each modulator one
  // column left of the furthest-left operator it modulates.
  const size_t n = d.operators.size();
  std::vector<int> depth(n, 0);
  for (size_t pass = 0; pass < n; ++pass)
    for (auto [from, to] : d.edges)
      depth[static_cast<size_t>(from)] = std::max(depth[static_cast<size_t>(from)], depth[static_cast<size_t>(to)] + 1);
  DiagramGrid g;
  g.columns = 1 + (n ? *std::max_element(depth.begin(), depth.end()) : 0);
  g.byColumn.resize(static_cast<size_t>(g.columns));
  for (size_t i = 0; i < n; ++i) g.byColumn[static_cast<size_t>(g.columns - 1 - depth[i])].push_back(static_cast<int>(i));
  for (const auto& c : g.byColumn) g.rows = std::max(g.rows, c.size());
  return g;
}

// The side of an operator's box in `area`; a drum of one operator is drawn
// as large as a pair's.
double boxSide(const QRectF& area, const DiagramGrid& g) {
  const bool alone = g.columns == 1 && g.rows == 1;
  const double cellW = area.width() * 0.88 / (alone ? 2 : g.columns);
  return std::max(8.0, std::min(cellW * 0.62, area.height() / static_cast<double>(g.rows) * 0.62));
}

// The widest operator label.
QString widestLabel(const PatchDrawing& d) {
  QString widest;
  for (const PatchDrawing::Operator& o : d.operators)
    if (o.name.size() > widest.size()) widest = o.name;
  return widest;
}

// The label size in a box of side `box`: the table's size `wanted` when the
// widest label fits, else the largest that does (at least 6).
int labelPixels(double box, int wanted, const PatchDrawing& d, const QFont& base) {
  QFont f = base;
  const QString widest = widestLabel(d);
  for (int px = wanted; px > 6; --px) {
    f.setPixelSize(px);
    const QFontMetricsF fm(f);
    if (fm.horizontalAdvance(widest) <= box * 0.86 && fm.height() <= box * 0.75) return px;
  }
  return 6;
}

// The width the diagram needs for boxes that hold labels of `px` pixels.
double diagramWidthFor(const DiagramGrid& g, int px, const PatchDrawing& d, const QFont& base) {
  QFont f = base;
  f.setPixelSize(px);
  const double box = QFontMetricsF(f).horizontalAdvance(widestLabel(d)) / 0.86 + 2;
  return box / 0.62 * g.columns / 0.88;
}

void drawDiagram(QPainter& p, const QRectF& area, const PatchDrawing& d, uint8_t fb, const QPalette& pal, int labelPx) {
  const DiagramGrid g = diagramGrid(d);
  const double outW = area.width() * 0.12;
  const double cellW = (area.width() - outW) / g.columns;
  const double box = boxSide(area, g);
  std::vector<QRectF> boxes(d.operators.size());
  for (size_t c = 0; c < g.byColumn.size(); ++c) {
    const auto& ops = g.byColumn[c];
    const double cellH = area.height() / static_cast<double>(ops.size());
    for (size_t i = 0; i < ops.size(); ++i) {
      const QPointF centre(area.left() + cellW * (static_cast<double>(c) + 0.5),
                           area.top() + cellH * (static_cast<double>(i) + 0.5));
      boxes[static_cast<size_t>(ops[i])] = QRectF(centre.x() - box / 2, centre.y() - box / 2, box, box);
    }
  }

  const double head = std::max(3.0, box * 0.18);
  QPen line(pal.color(QPalette::Text), std::max(1.0, box / 24));
  p.setPen(line);
  for (auto [from, to] : d.edges) {
    const QRectF a = boxes[static_cast<size_t>(from)], b = boxes[static_cast<size_t>(to)];
    arrow(p, QPointF(a.right(), a.center().y()), QPointF(b.left(), b.center().y()), head);
  }
  const QPointF out(area.right() - outW * 0.3, area.center().y());
  for (size_t i = 0; i < boxes.size(); ++i)
    if (d.operators[i].carrier) p.drawLine(QPointF(boxes[i].right(), boxes[i].center().y()), out);
  arrow(p, out, QPointF(area.right(), out.y()), head);

  if (d.feedback && !boxes.empty()) {
    // Feedback of the first operator: a loop from its output back to its input.
    const QRectF op1 = boxes[0];
    const double lift = box * 0.28;
    QPainterPath loop(QPointF(op1.right(), op1.center().y()));
    loop.lineTo(op1.right() + lift, op1.center().y());
    loop.lineTo(op1.right() + lift, op1.top() - lift);
    loop.lineTo(op1.left() - lift, op1.top() - lift);
    loop.lineTo(op1.left() - lift, op1.center().y());
    QPen fbPen = line;
    if (fb == 0) fbPen.setStyle(Qt::DotLine);
    p.setPen(fbPen);
    p.drawPath(loop);
    p.setPen(line);
    arrow(p, QPointF(op1.left() - lift, op1.center().y()), QPointF(op1.left(), op1.center().y()), head * 0.8);
    p.setPen(pal.color(QPalette::Text));
    p.drawText(QRectF(op1.left() - lift, op1.top() - lift - box * 0.45, box * 2, box * 0.4),
               Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("fb %1").arg(fb));
  }

  QFont label = p.font();
  label.setPixelSize(labelPx);
  p.setFont(label);
  for (size_t i = 0; i < boxes.size(); ++i) {
    const bool carrier = d.operators[i].carrier;
    p.setBrush(carrier ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    p.setPen(line);
    p.drawRoundedRect(boxes[i], box * 0.12, box * 0.12);
    p.setPen(carrier ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    p.drawText(boxes[i], Qt::AlignCenter, d.operators[i].name);
  }
  p.setBrush(Qt::NoBrush);
  if (!d.voice.isEmpty()) {
    // Under the boxes: which voice of the chip it is.
    p.setPen(pal.color(QPalette::Text));
    const double below = std::min(area.bottom(), area.center().y() + box * 0.5 + 2);
    p.drawText(QRectF(area.left(), below, area.width(), area.bottom() - below + 2), Qt::AlignHCenter | Qt::AlignTop,
               d.voice);
  }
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

// The fields: the channel's on one line, then a row per operator under the
// field names, each column as wide as its name or its widest value needs.
void drawFields(QPainter& p, const QRectF& area, const PatchDrawing& d, const QPalette& pal) {
  const int rows = 2 + static_cast<int>(d.operators.size());
  const double rowH = area.height() / rows;
  const QFontMetricsF fm(p.font());
  double nameW = 0;
  for (const PatchDrawing::Operator& o : d.operators) nameW = std::max(nameW, fm.horizontalAdvance(o.name));
  nameW = std::max(nameW + fm.horizontalAdvance(QStringLiteral("  ")), area.width() * 0.08);
  std::vector<double> want;
  double total = 0;
  for (qsizetype c = 0; c < d.columns.size(); ++c) {
    double w = std::max(fm.horizontalAdvance(d.columns[c]), fm.horizontalAdvance(QStringLiteral("127")));
    for (const QStringList& row : d.rows) w = std::max(w, fm.horizontalAdvance(row[c]));
    want.push_back(w + fm.horizontalAdvance(QLatin1Char(' ')));
    total += want.back();
  }
  const double scale = total > 0 ? (area.width() - nameW) / total : 1.0;
  std::vector<double> left{area.left() + nameW};
  for (double w : want) left.push_back(left.back() + w * scale);
  auto cell = [&](int row, size_t col) {
    return QRectF(left[col], area.top() + row * rowH, left[col + 1] - left[col], rowH);
  };

  p.setPen(pal.color(QPalette::Text));
  p.drawText(QRectF(area.left(), area.top(), area.width(), rowH), Qt::AlignLeft | Qt::AlignVCenter,
             d.channel.join(QStringLiteral("   ")));
  p.setPen(pal.color(QPalette::PlaceholderText));
  for (size_t c = 0; c < want.size(); ++c) p.drawText(cell(1, c), Qt::AlignCenter, d.columns[static_cast<qsizetype>(c)]);
  for (size_t i = 0; i < d.operators.size(); ++i) {
    const int row = 2 + static_cast<int>(i);
    if (i % 2 == 0)
      p.fillRect(QRectF(area.left(), area.top() + row * rowH, area.width(), rowH), pal.color(QPalette::AlternateBase));
    p.setPen(d.operators[i].carrier ? pal.color(QPalette::Highlight) : pal.color(QPalette::Text));
    p.drawText(QRectF(area.left(), area.top() + row * rowH, nameW, rowH), Qt::AlignLeft | Qt::AlignVCenter,
               d.operators[i].name);
    p.setPen(pal.color(QPalette::Text));
    for (size_t c = 0; c < want.size(); ++c)
      p.drawText(cell(row, c), Qt::AlignCenter, d.rows[i][static_cast<qsizetype>(c)]);
  }
}

// The operator whose envelope is drawn: the OPLL's carriers at the channel
// volume the capture played them at (3 dB a step, 4 tl units).
FmOperator envelopeOperator(const CapturedPatch& captured, const PatchDrawing::Operator& o) {
  FmOperator op = captured.patch.op[o.slot];
  if (captured.patch.family == Family::OPLL && o.carrier)
    op.tl = static_cast<uint8_t>(std::min(63, op.tl + 4 * (captured.volume & 15)));
  return op;
}

// The sizes of the drawing in `r`: the text, the title line, the graphics
// (diagram and envelopes) and the table.
struct Layout {
  QFont font;
  double line = 0;
  QRectF diagram, envelopes, table;
  int labelPx = 0;
};

// The layout with the text at `px` pixels.
Layout layoutAt(const QRectF& r, const QFont& base, const PatchDrawing& d, int px) {
  Layout l;
  l.font = base;
  l.font.setPixelSize(px);
  l.line = QFontMetricsF(l.font).height();
  const double tableRows = 2.6 + static_cast<double>(d.operators.size());
  const double tableH = std::min(r.height() * 0.4, l.line * tableRows);
  const QRectF graphics(r.left(), r.top() + l.line * 1.3, r.width(), r.height() - l.line * 1.3 - tableH - 4);
  l.table = QRectF(r.left(), r.bottom() - tableH, r.width(), tableH);
  // The diagram takes the width its labels need at the table's size, from
  // 38% up to half of the drawing; the envelopes the rest.
  const DiagramGrid grid = diagramGrid(d);
  const double width = std::clamp(diagramWidthFor(grid, l.font.pixelSize(), d, l.font) + l.line * 0.6,
                                  graphics.width() * 0.38, graphics.width() * 0.5);
  l.diagram = QRectF(graphics.left() + l.line * 0.6, graphics.top() + l.line, width - l.line * 0.6,
                     graphics.height() - l.line * (d.voice.isEmpty() ? 1.0 : 2.2));
  l.labelPx = labelPixels(boxSide(l.diagram, grid), l.font.pixelSize(), d, l.font);
  l.envelopes = QRectF(graphics.left() + width + 8, graphics.top(), graphics.width() - width - 8, graphics.height());
  return l;
}

// The text as large as the drawing's size allows, but never larger than the
// diagram's labels: a wide, low drawing (a wide window) limits the boxes by
// their height, and the table's text gives way to them.
Layout layoutIn(const QRectF& r, const QFont& base, const PatchDrawing& d) {
  for (int px = std::clamp(static_cast<int>(std::min(r.height() / 20, r.width() / 38)), 7, 15);; --px) {
    Layout l = layoutAt(r, base, d, px);
    if (l.labelPx >= px || px <= 7) return l;
  }
}

}  // namespace

PatchView::TextSizes PatchView::textSizes() const {
  const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
  if (!patch_ || r.width() < 20 || r.height() < 20) return {};
  const Layout l = layoutIn(r, font(), drawing_);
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
  const PatchDrawing& d = drawing_;
  const Layout l = layoutIn(r, p.font(), d);

  QFont bold = l.font;
  bold.setBold(true);
  p.setFont(bold);
  p.setPen(pal.color(QPalette::Text));
  p.drawText(QRectF(r.left(), r.top(), r.width(), l.line), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(bold).elidedText(title_, Qt::ElideMiddle, r.width()));
  p.setFont(l.font);

  drawDiagram(p, l.diagram, d, captured.patch.fb, pal, l.labelPx);
  p.setFont(l.font);

  // The envelopes as the patch's own chip steps them; a capture that names
  // no chip of its family is timed on the family's voice chip.
  const Family family = captured.patch.family;
  const ChipType chip = familyOf(captured.chip.type) == family ? captured.chip.type : voiceFamily(family).chip;
  const EnvelopeTiming timing = envelopeTiming(chip, note_, kEnvelopeKeyOffMs, kEnvelopeEndMs);
  // One operator fills the area, two stand side by side, four in two rows.
  const size_t n = d.operators.size();
  const int columns = n == 1 ? 1 : 2, rows = n > 2 ? 2 : 1;
  const double cw = l.envelopes.width() / columns, ch = l.envelopes.height() / rows;
  for (size_t i = 0; i < n; ++i) {
    const int col = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
    const QRectF cell(l.envelopes.left() + cw * col, l.envelopes.top() + ch * row, cw - 4, ch - 4);
    drawEnvelope(p, cell, operatorEnvelope(family, envelopeOperator(captured, d.operators[i]), timing),
                 d.operators[i].name, d.operators[i].carrier, pal);
  }
  drawFields(p, l.table, d, pal);
}

}  // namespace tonecap
