#pragma once
// The text of the selected master in a chosen dialect, below its patch: a
// dialect chooser above a read-only text, or the reason the dialect leaves
// the master out.
#include <QWidget>
#include <optional>
#include <span>
#include <vector>

#include "presets/text.hpp"

class QComboBox;
class QPlainTextEdit;

namespace tonecap {

class TextPanel : public QWidget {
  Q_OBJECT

public:
  explicit TextPanel(QWidget* parent = nullptr);

  // The dialects offered (built-in, then the user's); keeps the choice by key.
  void setDialects(std::span<const TextDialect> dialects);
  void choose(const std::string& key);
  // The master shown, and how its name is made; none clears the text.
  void show(const std::optional<TextEntry>& entry);

  QComboBox* dialectChoice = nullptr;
  QPlainTextEdit* text = nullptr;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void refresh();
  std::vector<TextDialect> dialects_;
  std::optional<TextEntry> entry_;
  std::optional<CapturedPatch> patch_;
};

}  // namespace tonecap
