#include "ui/icon.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tonecap {
namespace {

QPixmap drawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 64.0, size / 64.0);  // drawn on the 64 x 64 grid of the SVG

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x24, 0x47, 0x6b));
  p.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);

  QPainterPath envelope;
  envelope.moveTo(10, 50);
  envelope.lineTo(20, 14);
  envelope.lineTo(30, 30);
  envelope.lineTo(44, 30);
  envelope.lineTo(54, 50);
  const QColor orange(0xf0, 0xa0, 0x30);
  QColor fill = orange;
  fill.setAlphaF(0.35f);
  p.fillPath(envelope, fill);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(orange, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(envelope);

  p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(10, 50), QPointF(54, 50));
  return pixmap;
}

}  // namespace

QIcon appIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(drawIcon(size));
  return icon;
}

}  // namespace tonecap
