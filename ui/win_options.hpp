#pragma once
// The Preferences window: which formats the dump writes, how instruments are
// compared, which chips are captured and where the dump writes. A tab per
// family of the family table holds a box for every format of the registry
// that takes the family (a format of several families has a box on each of
// their tabs, kept in step) and a box for every chip of the chip table of
// that family. Every box writes its flag the moment it is clicked; there is
// no OK or Apply step. With a store set, every change is also kept for the
// next start.
#include <QWidget>
#include <array>
#include <string>
#include <vector>

#include "batch/settings.hpp"
#include "ui/dialogs.hpp"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QSettings;
class QTabWidget;
class QVBoxLayout;

namespace tonecap {

class WinOptions : public QWidget {
  Q_OBJECT

public:
  // Built hidden; `parent` (the main window) owns it. The boxes show
  // `settings` and `outputFolder` as they stand; `dialogs` opens the folder
  // chooser.
  WinOptions(Settings& settings, std::string& outputFolder, Dialogs& dialogs, QWidget* parent = nullptr);

  // Where changes are kept between starts; none by default.
  void setStore(QSettings* store) { store_ = store; }

  // Every flag and the output folder back to the built-in defaults.
  void restoreDefaults();

  // The tab of a family, by Family.
  QWidget* tab(Family f) const { return tabs_[static_cast<unsigned>(f)]; }
  // The boxes of a format, one per tab it stands on, in family order.
  const std::vector<QCheckBox*>& formatChecks(Format f) const { return formatChecks_[f]; }
  // The box of a format on the tab of a family; null when it has none there.
  QCheckBox* formatCheck(Format f, Family family) const;

  QVBoxLayout* layout = nullptr;
  QTabWidget* tabFrame = nullptr;
  // Per family (by Family): its tab's "Output Formats" and "Chips" frames.
  std::array<QGroupBox*, kFamilyCount> formatsFrames{};
  std::array<QGroupBox*, kFamilyCount> chipsFrames{};
  QComboBox* dmpVersionChoice = nullptr;  // beside "DMP" on the first tab: "v7" or "v11"
  QGroupBox* comparisonFrame = nullptr;   // on the first tab
  QCheckBox* extendedComparisonCheck = nullptr;
  // One box per chip choice (kChoices order), on its family's tab.
  std::array<QCheckBox*, kChoiceCount> chipChecks{};
  QCheckBox* dualChipCheck = nullptr;     // on the first tab
  // Below the tabs.
  QCheckBox* includeSubfoldersCheck = nullptr;  // settings.includeSubfolders
  QHBoxLayout* folderLayout = nullptr;
  QLineEdit* outputFolderEdit = nullptr;
  QPushButton* outputFolderButton = nullptr;
  QPushButton* restoreDefaultsButton = nullptr;

signals:
  // After any flag or the output folder changed.
  void changed();

private:
  void buildTab(Family family, bool first);
  void initProc();
  void loadBoxes();
  void stored();

  Settings& settings_;
  std::string& outputFolder_;
  Dialogs& dialogs_;
  QSettings* store_ = nullptr;
  std::array<QWidget*, kFamilyCount> tabs_{};
  std::array<std::vector<QCheckBox*>, FormatCount> formatChecks_;
  std::array<std::vector<Family>, FormatCount> formatTabs_;  // the family of each box in formatChecks_
};

}  // namespace tonecap
