#pragma once
// The PC keyboard as a musical keyboard, as trackers lay it out, and the
// on-screen keyboard strip.
//
//   upper row   2 3   5 6 7   9 0           black keys
//              Q W E R T Y U I O P          C D E F G A B C D E   (octave + 1)
//   lower row   S D   G H J   L ;           black keys
//              Z X C V B N M , . /          C D E F G A B C D E   (octave)
//
// The lower row's Z is C of the chosen octave, the upper row's Q the C an
// octave up: two octaves and a third. Keypad / and [ take the octave down,
// keypad * and ] up.
#include <QWidget>
#include <set>

class QKeyEvent;

namespace tonecap {

// Semitones from the lower row's C of the Qt key `key`; -1 when it plays no
// note.
int trackerSemitone(int key);
// -1, 0 or 1: what the key does to the octave.
int octaveStep(const QKeyEvent& event);

inline constexpr int kMinOctave = 0, kMaxOctave = 7;
// The MIDI key of the lower row's C in `octave` (octave 4: middle C, 60).
constexpr int lowerRowC(int octave) { return 12 * (octave + 1); }

// A strip of piano keys from `low` to `high` (MIDI keys, whole octaves
// shown): the keys held light up, the PC keyboard's range is underlined, and
// a mouse press plays the key under it until released.
class KeyboardStrip : public QWidget {
  Q_OBJECT

public:
  explicit KeyboardStrip(QWidget* parent = nullptr);

  void setRange(int low, int high);
  int low() const { return low_; }
  int high() const { return high_; }
  void setHeld(const std::set<int>& keys);
  const std::set<int>& held() const { return held_; }
  // The keys the PC keyboard reaches (underlined).
  void setPcRange(int low, int high);

  // The key at a point of the widget; -1 outside the keys.
  int keyAt(QPointF point) const;
  // The rectangle of a key (white keys full height, black keys upper part).
  QRectF keyRect(int key) const;

  QSize sizeHint() const override { return {480, 44}; }
  QSize minimumSizeHint() const override { return {160, 28}; }

signals:
  void pressed(int key);
  void released(int key);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  int low_ = 36, high_ = 95;
  int pcLow_ = 48, pcHigh_ = 76;
  int mouseKey_ = -1;
  std::set<int> held_;
};

}  // namespace tonecap
