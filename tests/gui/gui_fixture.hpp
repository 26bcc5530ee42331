#pragma once
// A main window over a fresh AppState, its dialogs answered by the test, the
// log captured, and helpers for VGM fixtures and widget texts.
#include <QCheckBox>
#include <array>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "batch/app_state.hpp"
#include "log_capture.hpp"
#include "ui/patch_view.hpp"
#include "ui/win.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {

struct Message {
  QString title, text;
  friend bool operator==(const Message&, const Message&) = default;
};

inline void PrintTo(const Message& m, std::ostream* os) {
  *os << '"' << m.title.toStdString() << "\" / \"" << m.text.toStdString() << '"';
}

// One key-on of each patch, in order, on channel 1.
inline std::vector<uint8_t> vgmPlaying(const std::vector<FmPatch>& patches) {
  VgmBuilder b;
  for (const FmPatch& p : patches) b.patch(0, p).keyOn(0).wait(100).keyOff(0).wait(10);
  return b.end().build();
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Stands between an input run and the window, keeping every status text
// the run shows (the window keeps only the last).
class StatusRecorder final : public RunFrontend {
public:
  explicit StatusRecorder(Win& win) : win_(win) {}
  std::vector<std::string> texts;

  void setTitle(std::string_view t) override { win_.setTitle(t); }
  void setProgress(unsigned p) override { win_.setProgress(p); }
  void setStatusText(std::string_view t) override {
    texts.emplace_back(t);
    win_.setStatusText(t);
  }
  void showReadyFiles(const std::vector<std::string>& f) override { win_.showReadyFiles(f); }
  void setDumpEnabled(bool e) override { win_.setDumpEnabled(e); }
  void clearLog() override { win_.clearLog(); }
  void warnUnsupportedExtension(std::string_view t, std::string_view x) override {
    win_.warnUnsupportedExtension(t, x);
  }

private:
  Win& win_;
};

class GuiTest : public ::testing::Test {
protected:
  GuiTest() {
    Dialogs& d = win.dialogs();
    d.information = [this](const QString& t, const QString& x) { informations.push_back({t, x}); };
    d.warning = [this](const QString& t, const QString& x) { warnings.push_back({t, x}); };
    d.openFile = [this](QWidget*, const QStringList& filters) {
      fileFilters = filters;
      ++fileDialogs;
      return fileAnswer;
    };
    d.openFolder = [this](QWidget*, bool* includeSubfolders) {
      ++folderDialogs;
      folderBoxes.push_back(includeSubfolders ? QString::number(*includeSubfolders) : QStringLiteral("none"));
      if (includeSubfolders && subfolderAnswer) *includeSubfolders = *subfolderAnswer;
      return folderAnswer;
    };
    win.show();
  }

  QString label() const { return win.statusLayout->label->text(); }
  int progress() const { return win.statusLayout->progressBar->value(); }
  bool dumpEnabled() const { return win.statusLayout->dumpButton->isEnabled(); }
  QString text() const { return win.textEdit->toPlainText(); }
  // The file rows: status, file name, folder.
  std::vector<std::array<QString, 3>> rows() const {
    std::vector<std::array<QString, 3>> r;
    for (int i = 0; i < win.listView->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* row = win.listView->topLevelItem(i);
      r.push_back({row->text(0), row->text(1), row->text(2)});
    }
    return r;
  }
  // Runs and dumps work on a worker thread: each helper waits for its end.
  void pressDump() {
    QTest::mouseClick(win.statusLayout->dumpButton, Qt::LeftButton);
    EXPECT_TRUE(win.waitIdle());
  }
  void open(const std::vector<std::string>& paths) {
    win.openPaths(paths);
    EXPECT_TRUE(win.waitIdle());
  }

  LogCapture log;  // before the window: keeps the runs' lines off the test output
  AppState app;
  Win win{app};
  TempDir dir;

  std::vector<Message> informations, warnings;
  QStringList fileFilters;
  QString fileAnswer, folderAnswer;  // empty: the dialog was cancelled
  int fileDialogs = 0, folderDialogs = 0;
  // The folder dialog's "Include sub-folders" box as it was shown ("1", "0",
  // or "none" without the box), and what the user leaves in it (unset: as shown).
  QStringList folderBoxes;
  std::optional<bool> subfolderAnswer;
};

// Clicks a check box on its indicator, as a user would.
inline void clickBox(QCheckBox* box) {
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
}

}  // namespace tonecap::test
