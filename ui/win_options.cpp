/*
 * Builds the Preferences window and keeps its controls in step with settings_ and outputFolder_.
 * The constructor makes one tab per family, then loads the current values into the controls and
 * only afterwards connects them. From then on a user's change goes to a handler, which updates
 * settings_ or outputFolder_ and calls stored() to save and emit changed(). Values set from code
 * go through loadBoxes, which blocks signals so that nothing is stored back. Controls that apply
 * to all families exist once, on the first tab or below the tabs.
 */
#include "ui/win_options.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "fm/family.hpp"
#include "presets/format.hpp"
#include "ui/preferences_store.hpp"

namespace tonecap {
namespace {

// Format boxes stand in columns of at most this many.
constexpr int kFormatsPerColumn = 7;

// Passes the length along, so the view need not end in a null. Each byte becomes one character, so
// a label with multi-byte UTF-8 characters would show wrongly.
QString latin1(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// A framed column of boxes standing from the top, 2 pixels apart.
QVBoxLayout* frameColumn(QGroupBox* frame) {
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(5, 5, 5, 5);
  column->setSpacing(2);
  return column;
}

// A column of boxes standing from the top, 2 pixels apart, added to `row`
// with `left` and `right` pixels of margin.
QVBoxLayout* columnIn(QHBoxLayout* row, int left, int right) {
  // Made without a parent: addLayout hands it to the row. The stretch of 1 gives the columns of a
  // row equal shares of its spare width.
  auto* column = new QVBoxLayout;
  column->setContentsMargins(left, 5, right, 5);
  column->setSpacing(2);
  row->addLayout(column, 1);
  return column;
}

// The layout returned has no parent yet; the caller must add it to another layout, as buildTab
// does at its end.
QVBoxLayout* sideColumn() {
  auto* side = new QVBoxLayout;
  side->setContentsMargins(0, 0, 0, 0);
  side->setSpacing(5);
  return side;
}

}  // namespace

// Qt::Window keeps this a separate window even when a parent is given; the parent still owns it.
WinOptions::WinOptions(Settings& settings, std::string& outputFolder, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), settings_(settings), outputFolder_(outputFolder), dialogs_(dialogs) {
  setWindowTitle(QStringLiteral("Preferences"));

  layout = new QVBoxLayout(this);
  layout->setContentsMargins(5, 5, 5, 5);
  layout->setSpacing(5);
  tabFrame = new QTabWidget;
  layout->addWidget(tabFrame, 1);
  // Only the first family's tab gets the comparison box, the second-chip box and the DMP version
  // choice. loadBoxes uses them unconditionally, so the first entry of kFamilies must be a family
  // that DMP supports.
  for (Family f : kFamilies) buildTab(f, f == kFamilies[0]);

  includeSubfoldersCheck = new QCheckBox(QStringLiteral("Include sub-folders"));
  includeSubfoldersCheck->setToolTip(QStringLiteral("Folders opened or dropped are searched with all their "
                                                    "sub-folders; off: only the files directly in them."));
  layout->addWidget(includeSubfoldersCheck);

  folderLayout = new QHBoxLayout;
  folderLayout->setContentsMargins(0, 0, 0, 0);
  folderLayout->setSpacing(5);
  outputFolderEdit = new QLineEdit;
  outputFolderEdit->setPlaceholderText(QStringLiteral("Beside the source files"));
  outputFolderEdit->setClearButtonEnabled(true);
  outputFolderEdit->setToolTip(QStringLiteral("Where the dump writes presets and the bank; empty writes each "
                                              "preset beside its source file."));
  outputFolderButton = new QPushButton(QStringLiteral("Choose..."));
  restoreDefaultsButton = new QPushButton(QStringLiteral("Restore Defaults"));
  folderLayout->addWidget(new QLabel(QStringLiteral("Output folder:")));
  folderLayout->addWidget(outputFolderEdit, 1);
  folderLayout->addWidget(outputFolderButton);
  layout->addLayout(folderLayout);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(restoreDefaultsButton);
  layout->addLayout(buttons);

  // Must come after every control is made, since it fills and connects them all.
  initProc();

  // Client area 400 x 340, frame at (128, 128); resizable.
  resize(400, 340);
  move(128, 128);
}

// A family's tab: its formats' boxes on the left; the comparison (first tab)
// and its chips on the right.
void WinOptions::buildTab(Family family, bool first) {
  auto* page = new QWidget;
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(5, 5, 5, 5);
  row->setSpacing(5);
  tabFrame->addTab(page, latin1(familyName(family)));
  tabs_[static_cast<unsigned>(family)] = page;

  auto* formatsFrame = new QGroupBox(QStringLiteral("Output Formats"));
  formatsFrames[static_cast<unsigned>(family)] = formatsFrame;
  auto* columns = new QHBoxLayout(formatsFrame);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(0);
  QVBoxLayout* column = nullptr;
  // Starting at the full count makes the first matching format open a column. With 9 formats, the
  // first seven fill one column, the eighth finds the count at 7 and opens another, and that one
  // ends with two boxes.
  int inColumn = kFormatsPerColumn;
  for (const FormatSpec& desc : formats()) {
    if (!(desc.families & familyBit(family))) continue;
    if (inColumn == kFormatsPerColumn) {
      if (column) column->addStretch(1);
      // The arguments still see the previous column: the first column gets margins of 5 left and 0
      // right, later ones 0 left and 3 right.
      column = columnIn(columns, column ? 0 : 5, column ? 3 : 0);
      inColumn = 0;
    }
    ++inColumn;
    auto* box = new QCheckBox(latin1(desc.label));
    // The two lists grow together, so the same index gives a box and the family of its tab;
    // formatCheck relies on this.
    formatChecks_[desc.id].push_back(box);
    formatTabs_[desc.id].push_back(family);
    if (desc.id == DMP && first) {
      // The DMP layout chosen beside its box.
      auto* line = new QHBoxLayout;
      line->setSpacing(2);
      dmpVersionChoice = new QComboBox;
      dmpVersionChoice->addItem(QStringLiteral("v7"), 7);
      dmpVersionChoice->addItem(QStringLiteral("v11"), 11);
      dmpVersionChoice->setToolTip(QStringLiteral("DMP version 11 names the system (Genesis for OPN, YM2151 for "
                                                  "OPM masters) and also takes the OPM masters, DT2 included."));
      line->addWidget(box);
      line->addWidget(dmpVersionChoice);
      line->addStretch(1);
      column->addLayout(line);
    } else {
      column->addWidget(box);
    }
  }
  // No column exists when the family has no formats.
  if (column) column->addStretch(1);

  QVBoxLayout* side = sideColumn();
  if (first) {
    comparisonFrame = new QGroupBox(QStringLiteral("Instrument Comparison"));
    extendedComparisonCheck = new QCheckBox(QStringLiteral("Keep LFO variants apart"));
    extendedComparisonCheck->setToolTip(
        QStringLiteral("Extended comparison: patches that differ only in AM, AMS or FMS are dumped as separate "
                       "instruments instead of one."));
    frameColumn(comparisonFrame)->addWidget(extendedComparisonCheck);
    side->addWidget(comparisonFrame, 0);
  }
  auto* chipsFrame = new QGroupBox(QStringLiteral("Chips"));
  chipsFrames[static_cast<unsigned>(family)] = chipsFrame;
  QVBoxLayout* chips = frameColumn(chipsFrame);
  for (unsigned c = 0; c < kChoiceCount; ++c) {
    // Each chip choice gets its box on its own family's tab only. kFamilies must cover the
    // families of all kChoices, because loadBoxes and initProc use every entry of chipChecks.
    if (familyOf(kChoices[c]) != family) continue;
    chipChecks[c] = new QCheckBox(latin1(chipName(kChoices[c])));
    chips->addWidget(chipChecks[c]);
  }
  if (first) {
    dualChipCheck = new QCheckBox(QStringLiteral("Second chip of a pair"));
    dualChipCheck->setToolTip(QStringLiteral("Also capture the second chip of each chosen type in dual-chip logs."));
    chips->addWidget(dualChipCheck);
  }
  chips->addStretch(1);
  side->addWidget(chipsFrame, 1);
  row->addWidget(formatsFrame, 1);
  row->addLayout(side, 1);
}

// Returns nullptr when the format has no box on that family's tab.
QCheckBox* WinOptions::formatCheck(Format f, Family family) const {
  for (size_t i = 0; i < formatChecks_[f].size(); ++i)
    if (formatTabs_[f][i] == family) return formatChecks_[f][i];
  return nullptr;
}

void WinOptions::loadBoxes() {
  // Setting the boxes from code stores nothing back.
  for (const FormatSpec& desc : formats())
    for (QCheckBox* box : formatChecks_[desc.id]) {
      // The blocker lasts for one pass of the loop, so the box signals normally again afterwards.
      const QSignalBlocker quiet(box);
      box->setChecked(settings_.formatFlags[desc.id]);
    }
  {
    const QSignalBlocker quiet(extendedComparisonCheck);
    extendedComparisonCheck->setChecked(settings_.extendedComparison);
  }
  for (unsigned c = 0; c < kChoiceCount; ++c) {
    const QSignalBlocker quiet(chipChecks[c]);
    chipChecks[c]->setChecked(settings_.chips.chosen(kChoices[c]));
  }
  {
    const QSignalBlocker quiet(dualChipCheck);
    dualChipCheck->setChecked(settings_.chips.dual);
  }
  {
    const QSignalBlocker quiet(includeSubfoldersCheck);
    includeSubfoldersCheck->setChecked(settings_.includeSubfolders);
  }
  {
    const QSignalBlocker quiet(dmpVersionChoice);
    // The list has only two entries, so a stored 9 would show as v7 while settings_ keeps the 9
    // until another entry is chosen.
    dmpVersionChoice->setCurrentIndex(settings_.dmpVersion >= 11 ? 1 : 0);
  }
  const QSignalBlocker quiet(outputFolderEdit);
  outputFolderEdit->setText(QString::fromStdString(outputFolder_));
}

// Without a store nothing is saved, but changed() is still emitted. It comes after the save, so
// listeners find the preferences already written.
void WinOptions::stored() {
  if (store_) savePreferences(*store_, settings_, outputFolder_);
  emit changed();
}

// The values are reset first because loadBoxes reads them. As it blocks signals, the whole reset
// causes a single save and a single changed().
void WinOptions::restoreDefaults() {
  settings_ = Settings{};
  outputFolder_.clear();
  loadBoxes();
  stored();
}

// Loading comes before connecting, and the connections are made once, so this must not run a
// second time.
void WinOptions::initProc() {
  loadBoxes();
  for (const FormatSpec& desc : formats()) {
    const Format f = desc.id;
    for (QCheckBox* box : formatChecks_[f])
      connect(box, &QCheckBox::toggled, this, [this, f, box](bool on) {
        settings_.formatFlags[f] = on;
        // A format's boxes on other tabs follow.
        for (QCheckBox* other : formatChecks_[f]) {
          if (other == box) continue;
          // Without the blocker each follower would run this handler too and store again. With it,
          // one click on a format shown on three tabs saves once.
          const QSignalBlocker quiet(other);
          other->setChecked(on);
        }
        stored();
      });
  }
  connect(extendedComparisonCheck, &QCheckBox::toggled, this, [this](bool on) {
    settings_.extendedComparison = on;
    stored();
  });
  for (unsigned c = 0; c < kChoiceCount; ++c)
    connect(chipChecks[c], &QCheckBox::toggled, this, [this, c](bool on) {
      // The index is captured by value because the handler outlives the loop.
      settings_.chips.set(kChoices[c], on);
      stored();
    });
  connect(dualChipCheck, &QCheckBox::toggled, this, [this](bool on) {
    settings_.chips.dual = on;
    stored();
  });
  connect(includeSubfoldersCheck, &QCheckBox::toggled, this, [this](bool on) {
    settings_.includeSubfolders = on;
    stored();
  });
  connect(dmpVersionChoice, &QComboBox::currentIndexChanged, this, [this](int) {
    // Takes the number attached to the entry, 7 or 11, not its position in the list.
    settings_.dmpVersion = dmpVersionChoice->currentData().toUInt();
    stored();
  });
  connect(outputFolderEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Runs on every edit, so each keystroke is stored. Only the stored value is trimmed: the field
    // keeps its spaces, and one holding nothing but spaces counts as empty, meaning beside the
    // source files.
    outputFolder_ = text.trimmed().toStdString();
    stored();
  });
  connect(outputFolderButton, &QPushButton::clicked, this, [this] {
    const QString folder = dialogs_.openFolder(this, nullptr);
    // An empty answer leaves the folder as it was. Otherwise setText triggers the textChanged
    // handler above, which does the storing.
    if (!folder.isEmpty()) outputFolderEdit->setText(folder);
  });
  connect(restoreDefaultsButton, &QPushButton::clicked, this, &WinOptions::restoreDefaults);
}

}  // namespace tonecap
