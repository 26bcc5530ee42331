#pragma once
// A drawing of one FM patch: the algorithm (which operator modulates which,
// the carriers, the feedback of operator 1), the envelope of each operator
// in real time as the chip steps it (preview/envelope.hpp: the note held for
// one second, then released, on a linear time axis marked in seconds with
// the key-off dashed, the level in decibels), and every field in a compact table. Everything is
// painted to the widget's size, so it scales with the window; the diagram's
// labels are as large as the table's text wherever the diagram has room.
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

#include "fm/patch.hpp"

namespace tonecap {

// The modulation edges of an algorithm in chip operator numbers 1-4 (OPM:
// 1 = M1, 2 = C1, 3 = M2, 4 = C2): {from, to} means "from" modulates "to".
// The eight OPN algorithms and the eight OPM connections are the same.
std::vector<std::pair<int, int>> algorithmEdges(uint8_t alg);

// Whether chip operator n (1-4) of `alg` feeds the output.
bool isCarrier(uint8_t alg, int n);

// The slot (op[] index) of chip operator n (1-4): 1 -> 0, 2 -> 2, 3 -> 1, 4 -> 3.
constexpr unsigned slotOf(int n) { return n == 2 ? 2u : n == 3 ? 1u : static_cast<unsigned>(n - 1); }

// The span the envelopes are drawn over: key-off after a second held (as
// Play and the --wav notes), then half a second of release.
inline constexpr double kEnvelopeKeyOffMs = 1000, kEnvelopeEndMs = 1500;
// The envelopes' level axis: 0 dB at the top down to -kEnvelopeFloorDb.
inline constexpr double kEnvelopeFloorDb = 96;

class PatchView : public QWidget {
  Q_OBJECT

public:
  explicit PatchView(QWidget* parent = nullptr);

  // The patch shown, with a title line above it ("Group 3 - YM2612");
  // nothing clears the drawing.
  void setPatch(const CapturedPatch& patch, const QString& title);
  void clear();
  const std::optional<CapturedPatch>& patch() const { return patch_; }
  // The MIDI key the envelopes' rate scaling is taken at (middle C at first).
  void setNote(uint8_t key);

  // The pixel sizes of the table's text and of the algorithm diagram's
  // operator labels at the widget's present size.
  struct TextSizes {
    int table = 0;
    int diagram = 0;
  };
  TextSizes textSizes() const;

  QSize sizeHint() const override { return {360, 300}; }
  QSize minimumSizeHint() const override { return {160, 140}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::optional<CapturedPatch> patch_;
  QString title_;
  uint8_t note_ = 60;
};

}  // namespace tonecap
