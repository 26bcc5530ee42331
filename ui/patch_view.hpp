#pragma once
// A drawing of one FM patch of any family: its connection diagram (which
// operator modulates which, the carriers, the first operator's feedback),
// the envelope of each operator in real time as its chip steps it
// (preview/envelope.hpp: the note held for one second, then released, on a
// linear time axis marked in seconds with the key-off dashed, the level in
// decibels), and every field in a compact table by the names the report
// gives them (the family table's field lists). Everything is painted to the
// widget's size, so it scales with the window; the diagram's labels are as
// large as the table's text wherever the diagram has room.
//
// What is drawn comes from patchDrawing(), which tests read too:
//
//   family  operators (drawing order)      connections
//   OPN     OP1 OP2 OP3 OP4                algorithm 0-7
//   OPM     M1 C1 M2 C2 (chip numbers 1-4) CON 0-7, as OPN's algorithms
//   OPL     MOD CAR                        cnt 0: MOD > CAR; cnt 1: both out
//           OP1-OP4 (four operators)       the first pair's cnt x 2 + the second's:
//                                            0: 1 > 2 > 3 > 4     1: 1 > 2,  3 > 4
//                                            2: 1,  2 > 3 > 4     3: 1,  2 > 3,  4
//           BD: MOD CAR; HH SD TOM CYM: one operator named by its drum
//   OPLL    MOD CAR (ROM voice or user patch); drums as the OPL's
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

#include "fm/patch.hpp"

namespace tonecap {

// The modulation edges of an OPN algorithm (OPM connection) in chip operator
// numbers 1-4 (OPM: 1 = M1, 2 = C1, 3 = M2, 4 = C2): {from, to} means "from"
// modulates "to". The eight OPN algorithms and the eight OPM connections are
// the same.
std::vector<std::pair<int, int>> algorithmEdges(uint8_t alg);

// The slot (op[] index) of OPN/OPM chip operator n (1-4): 1 -> 0, 2 -> 2, 3 -> 1, 4 -> 3.
constexpr unsigned slotOf(int n) { return n == 2 ? 2u : n == 3 ? 1u : static_cast<unsigned>(n - 1); }

// The span the envelopes are drawn over: key-off after a second held (as
// Play and the --wav notes), then half a second of release.
inline constexpr double kEnvelopeKeyOffMs = 1000, kEnvelopeEndMs = 1500;
// The envelopes' level axis: 0 dB at the top down to -kEnvelopeFloorDb.
inline constexpr double kEnvelopeFloorDb = 96;

// What the view draws of a patch.
struct PatchDrawing {
  struct Operator {
    QString name;       // "OP1", "M1", "MOD", "HH"
    unsigned slot = 0;  // its op[] index
    bool carrier = false;
  };
  std::vector<Operator> operators;         // in the drawing's order
  std::vector<std::pair<int, int>> edges;  // indices into operators: {from, to}, "from" modulates "to"
  bool feedback = false;                   // operators[0] has a feedback loop (drawn dotted at fb 0)
  QString voice;                           // OPLL: "ROM voice 3", "user patch", "drum hh"; empty otherwise
  QStringList channel;                     // the channel's fields: "alg 4", "fb 7", "lfrq 200", ...
  QStringList columns;                     // the operators' field names
  std::vector<QStringList> rows;           // a row of values per operator, in the columns' order
};
PatchDrawing patchDrawing(const CapturedPatch& captured);

class PatchView : public QWidget {
  Q_OBJECT

public:
  explicit PatchView(QWidget* parent = nullptr);

  // The patch shown, with a title line above it ("Group 3 - YM2612");
  // nothing clears the drawing.
  void setPatch(const CapturedPatch& patch, const QString& title);
  void clear();
  const std::optional<CapturedPatch>& patch() const { return patch_; }
  // What is drawn of it (empty without a patch).
  const PatchDrawing& drawing() const { return drawing_; }
  // The MIDI key the envelopes' rate scaling is taken at (middle C at first).
  void setNote(uint8_t key);

  // The pixel sizes of the table's text and of the diagram's operator
  // labels at the widget's present size.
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
  PatchDrawing drawing_;
  QString title_;
  uint8_t note_ = 60;
};

}  // namespace tonecap
