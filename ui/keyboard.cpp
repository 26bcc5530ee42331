#include "ui/keyboard.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace tonecap {
namespace {

bool isBlack(int key) {
  const int n = key % 12;
  return n == 1 || n == 3 || n == 6 || n == 8 || n == 10;
}

// White keys from C of `key`'s octave up to `key` (not counting it).
int whitesBefore(int key) {
  static const int kWhite[12] = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};
  return key / 12 * 7 + kWhite[key % 12];
}

}  // namespace

int trackerSemitone(int key) {
  switch (key) {
    // Lower row: C of the octave.
    case Qt::Key_Z: return 0;
    case Qt::Key_S: return 1;
    case Qt::Key_X: return 2;
    case Qt::Key_D: return 3;
    case Qt::Key_C: return 4;
    case Qt::Key_V: return 5;
    case Qt::Key_G: return 6;
    case Qt::Key_B: return 7;
    case Qt::Key_H: return 8;
    case Qt::Key_N: return 9;
    case Qt::Key_J: return 10;
    case Qt::Key_M: return 11;
    case Qt::Key_Comma: return 12;
    case Qt::Key_L: return 13;
    case Qt::Key_Period: return 14;
    case Qt::Key_Semicolon: return 15;
    case Qt::Key_Slash: return 16;
    // Upper row: an octave up.
    case Qt::Key_Q: return 12;
    case Qt::Key_2: return 13;
    case Qt::Key_W: return 14;
    case Qt::Key_3: return 15;
    case Qt::Key_E: return 16;
    case Qt::Key_R: return 17;
    case Qt::Key_5: return 18;
    case Qt::Key_T: return 19;
    case Qt::Key_6: return 20;
    case Qt::Key_Y: return 21;
    case Qt::Key_7: return 22;
    case Qt::Key_U: return 23;
    case Qt::Key_I: return 24;
    case Qt::Key_9: return 25;
    case Qt::Key_O: return 26;
    case Qt::Key_0: return 27;
    case Qt::Key_P: return 28;
    default: return -1;
  }
}

int octaveStep(const QKeyEvent& event) {
  const bool keypad = event.modifiers() & Qt::KeypadModifier;
  switch (event.key()) {
    case Qt::Key_BracketLeft: return -1;
    case Qt::Key_BracketRight: return 1;
    case Qt::Key_Slash: return keypad ? -1 : 0;
    case Qt::Key_Asterisk: return keypad ? 1 : 0;
    default: return 0;
  }
}

KeyboardStrip::KeyboardStrip(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setToolTip(QStringLiteral("Click a key to play it; the keys sounding light up"));
}

void KeyboardStrip::setRange(int low, int high) {
  low_ = std::clamp(low / 12 * 12, 0, 120);
  high_ = std::clamp(high / 12 * 12 + 11, low_ + 11, 127);
  update();
}

void KeyboardStrip::setHeld(const std::set<int>& keys) {
  held_ = keys;
  update();
}

void KeyboardStrip::setPcRange(int low, int high) {
  pcLow_ = low;
  pcHigh_ = high;
  update();
}

QRectF KeyboardStrip::keyRect(int key) const {
  const int whites = whitesBefore(high_ + 1) - whitesBefore(low_);
  const double w = width() / static_cast<double>(std::max(1, whites));
  const double x = (whitesBefore(key) - whitesBefore(low_)) * w;
  if (!isBlack(key)) return {x, 0, w, static_cast<double>(height()) - 3};
  return {x - w * 0.3, 0, w * 0.6, (height() - 3) * 0.6};
}

int KeyboardStrip::keyAt(QPointF point) const {
  for (int key = low_; key <= high_; ++key)
    if (isBlack(key) && keyRect(key).contains(point)) return key;
  for (int key = low_; key <= high_; ++key)
    if (!isBlack(key) && keyRect(key).contains(point)) return key;
  return -1;
}

void KeyboardStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  const QColor lit = pal.color(QPalette::Highlight);
  for (int pass = 0; pass < 2; ++pass)
    for (int key = low_; key <= high_; ++key) {
      if (isBlack(key) != (pass == 1)) continue;
      const QRectF r = keyRect(key);
      const bool on = held_.count(key) > 0;
      p.setPen(QPen(pal.color(QPalette::Mid), 1));
      p.setBrush(on ? lit : isBlack(key) ? QColor(40, 40, 40) : QColor(250, 250, 250));
      p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
      if (key % 12 == 0 && r.width() >= 10) {
        QFont f = p.font();
        f.setPixelSize(std::max(7, static_cast<int>(r.height() * 0.25)));
        p.setFont(f);
        p.setPen(on ? pal.color(QPalette::HighlightedText) : QColor(90, 90, 90));
        p.drawText(r.adjusted(0, 0, 0, -2), Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("C%1").arg(key / 12 - 1));
      }
    }
  // The PC keyboard's reach.
  const QRectF a = keyRect(std::max(pcLow_, low_)), b = keyRect(std::min(pcHigh_, high_));
  p.fillRect(QRectF(a.left(), height() - 3, b.right() - a.left(), 3), lit);
}

void KeyboardStrip::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  mouseKey_ = keyAt(event->position());
  if (mouseKey_ >= 0) emit pressed(mouseKey_);
}

void KeyboardStrip::mouseMoveEvent(QMouseEvent* event) {
  if (mouseKey_ < 0) return;
  const int key = keyAt(event->position());
  if (key == mouseKey_ || key < 0) return;
  emit released(mouseKey_);
  mouseKey_ = key;
  emit pressed(mouseKey_);
}

void KeyboardStrip::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || mouseKey_ < 0) return;
  emit released(mouseKey_);
  mouseKey_ = -1;
}

}  // namespace tonecap
