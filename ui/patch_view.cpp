#include "ui/patch_view.hpp"

#include "fm/family.hpp"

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

bool isCarrier(const FmPatch& patch, int n) { return traits(patch.family).carriers(patch) >> slotOf(n) & 1; }

std::vector<std::pair<double, double>> envelopeShape(const FmOperator& op) {
  constexpr double kNever = 1e9;  // the width of a segment at rate 0
  const double peak = 1.0 - std::min(op.tl, uint8_t{127}) / 127.0;
  // tl steps are 0.75 dB, d1l steps 3 dB (four tl steps); 15 means 93 dB.
  const int sustainAtt = std::min(127, op.tl + (op.d1l >= 15 ? 127 : 4 * op.d1l));
  const double sustain = 1.0 - sustainAtt / 127.0;

  std::vector<std::pair<double, double>> pts{{0.0, 0.0}};
  double x = 0, y = 0;
  // Moves to (x + dx, ty) in a straight line, cut at `end`; false when cut.
  auto go = [&](double dx, double ty, double end) {
    if (x + dx >= end) {
      y += (ty - y) * (dx > 0 ? (end - x) / dx : 1.0);
      x = end;
      pts.emplace_back(x, y);
      return false;
    }
    x += dx;
    y = ty;
    pts.emplace_back(x, y);
    return true;
  };
  auto span = [](uint8_t rate, uint8_t top, double width) {
    return rate == 0 ? kNever : width * (top - std::min(rate, top)) / top;
  };

  const bool held = op.ar == 0
                        ? go(kNever, 0.0, kKeyOffX)
                        : go(span(op.ar, 31, 0.25), peak, kKeyOffX) &&
                              go(span(op.d1r, 31, 0.25), op.d1r ? sustain : peak, kKeyOffX) &&
                              // Second decay: the time to fall from full output to silence.
                              go(op.d2r ? y * (0.05 + span(op.d2r, 31, 2.0)) : kNever, 0.0, kKeyOffX);
  if (held) go(kKeyOffX - x, y, kKeyOffX);
  if (op.rr == 0) {
    go(1.0 - x, y, 1.0);
  } else if (go(y * (0.01 + span(op.rr, 15, 0.3)), 0.0, 1.0)) {
    go(1.0 - x, 0.0, 1.0);
  }
  return pts;
}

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

void drawAlgorithm(QPainter& p, const QRectF& area, const FmPatch& patch, const Names& names, const QPalette& pal) {
  const auto edges = algorithmEdges(patch.alg);
  // Column of each operator: carriers at the right, each modulator one
  // column left of the furthest-left operator it modulates.
  std::array<int, 5> depth{};
  for (int pass = 0; pass < 4; ++pass)
    for (auto [from, to] : edges) depth[from] = std::max(depth[from], depth[to] + 1);
  const int columns = 1 + *std::max_element(depth.begin() + 1, depth.end());
  std::array<std::vector<int>, 4> byColumn;
  for (int n = 1; n <= 4; ++n) byColumn[columns - 1 - depth[n]].push_back(n);

  const double outW = area.width() * 0.12;
  const double cellW = (area.width() - outW) / columns;
  const double box = std::max(8.0, std::min(cellW * 0.55, area.height() / 4.0 * 0.62));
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

  QFont small = p.font();
  small.setPixelSize(std::max(6, static_cast<int>(box * 0.3)));
  p.setFont(small);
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

void drawEnvelope(QPainter& p, const QRectF& cell, const FmOperator& op, const QString& name, bool carrier,
                  const QPalette& pal) {
  const QFontMetricsF fm(p.font());
  const QRectF plot = cell.adjusted(2, fm.height() + 1, -2, -2);
  p.setPen(carrier ? pal.color(QPalette::Highlight) : pal.color(QPalette::Text));
  p.drawText(QRectF(cell.left() + 2, cell.top(), cell.width() - 4, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             name + (carrier ? QStringLiteral(" (carrier)") : QString()));
  p.setPen(QPen(pal.color(QPalette::Mid), 1));
  p.drawRect(plot);
  if (plot.width() < 4 || plot.height() < 4) return;
  const double keyOff = plot.left() + plot.width() * kKeyOffX;
  p.setPen(QPen(pal.color(QPalette::Mid), 1, Qt::DashLine));
  p.drawLine(QPointF(keyOff, plot.top()), QPointF(keyOff, plot.bottom()));

  QPolygonF curve;
  for (auto [x, y] : envelopeShape(op))
    curve << QPointF(plot.left() + x * plot.width(), plot.bottom() - y * plot.height());
  p.setPen(QPen(carrier ? pal.color(QPalette::Highlight) : pal.color(QPalette::Text), 1.6));
  p.drawPolyline(curve);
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
  for (unsigned i = 0; i < ops; ++i)
    drawEnvelope(p, QRectF(envelopes.left() + cw * i, envelopes.top(), cw - 4, envelopes.height() - 4),
                 opllEnvelopeOperator(patch.op[i]), QString::fromLatin1(names[i]), family.carriers(patch) >> i & 1,
                 pal);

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

void PatchView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
  if (r.width() < 20 || r.height() < 20) return;

  QFont font = p.font();
  font.setPixelSize(std::clamp(static_cast<int>(std::min(r.height() / 20, r.width() / 38)), 7, 15));
  p.setFont(font);
  const double line = QFontMetricsF(font).height();

  if (!patch_) {
    p.setPen(pal.color(QPalette::PlaceholderText));
    p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("Select an instrument to see its patch."));
    return;
  }
  const CapturedPatch& captured = *patch_;
  const FmPatch& patch = captured.patch;
  const Names names = namesOf(patch.family);

  QFont bold = font;
  bold.setBold(true);
  p.setFont(bold);
  p.setPen(pal.color(QPalette::Text));
  p.drawText(QRectF(r.left(), r.top(), r.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(bold).elidedText(title_, Qt::ElideMiddle, r.width()));
  p.setFont(font);

  const double tableH = std::min(r.height() * 0.4, line * 6.6);
  const QRectF graphics(r.left(), r.top() + line * 1.3, r.width(), r.height() - line * 1.3 - tableH - 4);
  const QRectF table(r.left(), r.bottom() - tableH, r.width(), tableH);

  if (patch.family == Family::OPLL) {
    drawOpll(p, graphics, table, line, captured, pal);
    return;
  }
  const QRectF diagram(graphics.left(), graphics.top() + line, graphics.width() * 0.38, graphics.height() - line);
  drawAlgorithm(p, diagram.adjusted(line * 0.6, 0, 0, 0), patch, names, pal);
  p.setFont(font);

  const QRectF envelopes(diagram.right() + 8, graphics.top(), graphics.right() - diagram.right() - 8,
                         graphics.height());
  const double cw = envelopes.width() / 2, ch = envelopes.height() / 2;
  for (int n = 1; n <= 4; ++n) {
    const QRectF cell(envelopes.left() + cw * ((n - 1) % 2), envelopes.top() + ch * ((n - 1) / 2), cw - 4, ch - 4);
    drawEnvelope(p, cell, patch.op[slotOf(n)], QString::fromLatin1(names.op[n - 1]), isCarrier(patch, n), pal);
  }
  drawFields(p, table, captured, names, pal);
}

}  // namespace tonecap
