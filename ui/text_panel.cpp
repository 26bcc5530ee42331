/*
 * Shows one instrument as text in the dialect picked from a combo box. The dialect list, the
 * choice and the entry can change independently, and each change ends in refresh(), which converts
 * the entry afresh. The panel keeps its own copy of the entry's patch, so the text can be rebuilt
 * later without the caller's.
 */
#include "ui/text_panel.hpp"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tonecap {

TextPanel::TextPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* row = new QHBoxLayout;
  dialectChoice = new QComboBox;
  dialectChoice->setToolTip(QStringLiteral("The MML dialect the selected instrument is shown in"));
  row->addWidget(new QLabel(QStringLiteral("Text:")));
  row->addWidget(dialectChoice);
  row->addStretch(1);
  text = new QPlainTextEdit;
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text->setAcceptDrops(false);
  layout->addLayout(row);
  layout->addWidget(text, 1);
  connect(dialectChoice, &QComboBox::currentIndexChanged, this, [this](int) { refresh(); });
  text->installEventFilter(this);
}

// A read-only text box leaves Ctrl+C to the window's shortcut (Copy, the
// masters); with text selected here, the selection is what the user copies.
bool TextPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == text && event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy) && text->textCursor().hasSelection()) {
    // Accepting the override makes Qt deliver Ctrl+C as an ordinary key press to the text box,
    // which then copies its selection.
    event->accept();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TextPanel::setDialects(std::span<const TextDialect> dialects) {
  const QString current = dialectChoice->currentData().toString();
  dialects_.assign(dialects.begin(), dialects.end());
  {
    // Clearing and filling the list would fire currentIndexChanged midway; with signals blocked,
    // the text is rebuilt once, by the refresh after this block.
    const QSignalBlocker quiet(dialectChoice);
    dialectChoice->clear();
    for (const TextDialect& d : dialects_)
      dialectChoice->addItem(QString::fromStdString(d.label), QString::fromStdString(d.key));
    // The former choice is found again by its key; if it is gone, findData gives -1, raised to 0,
    // the first dialect.
    dialectChoice->setCurrentIndex(std::max(0, dialectChoice->findData(current)));
  }
  refresh();
}

void TextPanel::choose(const std::string& key) {
  const int i = dialectChoice->findData(QString::fromStdString(key));
  // An unknown key leaves the choice as it is.
  if (i >= 0) dialectChoice->setCurrentIndex(i);
}

void TextPanel::show(const std::optional<TextEntry>& entry) {
  entry_ = entry;
  if (entry) {
    patch_ = *entry->patch;  // kept: the table's rows may be rebuilt
    // The copied entry still points at the caller's patch, so it is aimed at the panel's own copy.
    entry_->patch = &*patch_;
  }
  refresh();
}

void TextPanel::refresh() {
  const int i = dialectChoice->currentIndex();
  if (!entry_ || i < 0 || static_cast<size_t>(i) >= dialects_.size()) {
    text->setPlainText(QString());
    return;
  }
  const DialectText t = dialectText(dialects_[static_cast<size_t>(i)], std::span<const TextEntry>(&*entry_, 1));
  // With no voice written, the first skipped line is shown in place of the text.
  text->setPlainText(QString::fromStdString(t.voices ? t.text : t.skipped.front()));
}

}  // namespace tonecap
