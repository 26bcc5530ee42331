#pragma once
// The main window: File / Tools / Help menus; on the left the masters the
// next dump writes (a check box each) above the files of the run; on the
// right the selected master's patch with Play above the dump's log; and the
// status row with the progress bar, the status text, the counts and the
// Dump button. It shows every input run (it is the runs' front end) and
// starts the dump run.
#include <QHBoxLayout>
#include <QMainWindow>
#include <map>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "batch/frontend.hpp"
#include "batch/master_list.hpp"
#include "batch/settings.hpp"
#include "presets/text.hpp"
#include "ui/dialogs.hpp"

class QAction;
class QCheckBox;
class QComboBox;
class QProcess;
class QSpinBox;
class QLabel;
class QMenu;
class QMimeData;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QVBoxLayout;

namespace tonecap {

class AppState;
class KeyboardStrip;
class MidiInput;
class PatchView;
class PreviewPlayer;
class TextPanel;
class WinOptions;

class Win : public QMainWindow, public RunFrontend {
  Q_OBJECT

public:
  // The status row: progress bar (100 x 12, 0..100), status text, the
  // counts of files and instruments, Dump.
  class StatusLayout : public QHBoxLayout {
  public:
    StatusLayout();
    QProgressBar* progressBar = nullptr;
    QLabel* label = nullptr;
    QLabel* countsLabel = nullptr;
    QPushButton* cancelButton = nullptr;  // shown while a run or a dump works
    QPushButton* dumpButton = nullptr;
  };

  // Columns of the masters table.
  enum MasterColumn { GroupColumn, ChipColumn, AlgColumn, FbColumn, LoudnessColumn, VariantsColumn,
                      FirstHeardColumn, NotesColumn, SourceColumn, TrackColumn, GameColumn, MasterColumnCount };

  // Builds the window (and the hidden Preferences window) and becomes the
  // front end of `app`'s input runs. Not shown yet.
  explicit Win(AppState& app, QWidget* parent = nullptr);
  ~Win() override;

  // Brings the window to the front and starts an input run over `paths`
  // (at least one path) on a worker thread; ignored while a run or a dump
  // works. The run's results replace the previous ones when it ends
  // uncancelled.
  void openPaths(const std::vector<std::string>& paths);

  // Whether an input run or a dump is working.
  bool busy() const { return job_ != nullptr; }
  // Asks the working run or dump to stop: a run within a tenth of a second,
  // in the middle of a pack too (its helper stopped), a dump after the file
  // at hand; the previous run's results stay.
  void cancel();
  // Runs the event loop until no run or dump works, at most `ms`
  // milliseconds; whether it is idle.
  bool waitIdle(int ms = 30000);

  // The masters of the current run, as the table shows them.
  const std::vector<MasterRow>& masters() const { return masters_; }
  // The instrument-list indices of the masters whose box is unchecked.
  std::set<uint32_t> excludedMasters() const;
  // Selects the master in table row `row` (-1: none) and shows its patch.
  void selectMaster(int row);
  // Plays the selected master at the chosen note for a second, when it can.
  void play();
  // Plays the selected master's source log from shortly before its first
  // key-on with only its channel heard (through the tonecap-render helper).
  void playInSong();
  // Opens every MIDI input port; their notes play the selected master.
  void openMidiInputs();
  // The octave of the PC keyboard's lower row (its Z is C of it).
  int octave() const;
  void setOctave(int octave);

  // The text dialects offered: the built-in ones, then the templates of
  // `folder` (presets/text_template.hpp); refused templates are named in the log.
  void loadDialects(const std::string& folder);
  const std::vector<TextDialect>& dialects() const { return dialects_; }
  // Puts the text of the checked masters (none checked: the selected one),
  // in table order, on the clipboard; what the dialect leaves out is named
  // in the status text. With no dialect, the one chosen in the Preferences.
  void copyMasters(const TextDialect* dialect = nullptr);

  // The message boxes and file dialogs the window opens; tests replace them.
  Dialogs& dialogs() { return dialogs_; }

  // RunFrontend
  void setTitle(std::string_view title) override;
  void setProgress(unsigned percent) override;
  void setStatusText(std::string_view text) override;
  void showReadyFiles(const std::vector<std::string>& files) override;
  void setDumpEnabled(bool enabled) override;
  void clearLog() override;
  // Kept until the run ends, then shown in one warning box for all of them
  // (showUnsupportedItems).
  void warnUnsupportedExtension(std::string_view title, std::string_view text) override;
  void fileStarted(std::string_view path, size_t walkedBefore) override;
  void fileLeftChipsOut(std::string_view path, size_t index, const std::vector<ChipId>& chips) override;

  QMenu* fileMenu = nullptr;
  QAction* openFileItem = nullptr;
  QAction* openFolderItem = nullptr;
  QAction* quitItem = nullptr;
  QMenu* editMenu = nullptr;
  QAction* copyItem = nullptr;  // Ctrl+C: the Preferences' dialect
  QMenu* copyAsMenu = nullptr;  // one item per dialect
  QMenu* toolsMenu = nullptr;
  QAction* preferencesItem = nullptr;
  QMenu* helpMenu = nullptr;
  QAction* aboutItem = nullptr;
  WinOptions* winOptions = nullptr;
  QVBoxLayout* layout = nullptr;
  QSplitter* contentSplitter = nullptr;  // left and right halves
  QSplitter* leftSplitter = nullptr;     // masters above files
  QSplitter* rightSplitter = nullptr;    // patch above log
  QTreeWidget* mastersView = nullptr;
  QTreeWidget* listView = nullptr;
  PatchView* patchView = nullptr;
  TextPanel* textPanel = nullptr;  // the selected master as text
  QPushButton* playButton = nullptr;
  QComboBox* noteBox = nullptr;  // MIDI key per item (user data)
  QPushButton* songButton = nullptr;     // Play in song
  QCheckBox* songLevelBox = nullptr;     // Level as in the song
  QCheckBox* auditionBox = nullptr;      // each newly selected row sounds
  QSpinBox* octaveBox = nullptr;
  KeyboardStrip* keyboardStrip = nullptr;
  QLabel* midiLabel = nullptr;
  MidiInput* midi = nullptr;
  QPlainTextEdit* textEdit = nullptr;
  StatusLayout* statusLayout = nullptr;
  PreviewPlayer* player = nullptr;

protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

signals:
  // A run or a dump ended (finished or cancelled) and the window shows it.
  void jobFinished();

private:
  struct Job;
  void initProc();
  // Runs `work` on a worker thread, then `done` on this thread (unless the
  // window is gone by then).
  void startJob(std::function<void(Job&)> work, std::function<void(Job&)> done);
  void setBusy(bool busy, bool folders);
  void openFile();
  void openFolder();
  void dropped(const std::vector<std::string>& paths);
  void dump();
  // Lists the masters of the run in the table again (the settings changed).
  void refreshMasters();
  // Shows `rows`, all checked, the first selected; `basis` made them from
  // what `counts` counts.
  void showMasters(std::vector<MasterRow> rows, const Settings& basis, const MasterCounts& counts);
  // Sizes the masters table's columns to their cells and labels, keeping
  // room for the sort arrow in the sorted column only: at the first size
  // every column up to Notes is seen whole.
  void fitMasterColumns();
  void showCounts();
  void updatePlayButton();
  // The PC keyboard on the masters table: true when the key was a note or
  // an octave key.
  bool keyboardKey(QKeyEvent* event, bool press);
  // Sounds `key` for `ms` milliseconds.
  void soundFor(int key, int ms);
  // The master of the selected row; nullptr when none.
  const MasterRow* selectedMaster() const;
  // One warning box for every list item of the run just ended that had no
  // supported extension: the warning itself for one, a list for several.
  void showUnsupportedItems();
  // The Copy items and choosers after the dialects or the Preferences changed.
  void updateDialectMenus();
  TextEntry textEntry(const MasterRow& m) const;

  AppState& app_;
  Dialogs dialogs_;
  // The run's files that held key-ons of chips not captured: row index ->
  // the chips, shown in the file's row.
  std::map<size_t, std::vector<ChipId>> leftOutChips_;
  // The run's warnings of unsupported list items, and the box's title.
  std::vector<std::string> unsupported_;
  std::string unsupportedTitle_;
  std::vector<MasterRow> masters_;
  MasterCounts counts_;  // what masters_ were made from
  std::unique_ptr<Job> job_;
  Settings mastersBasis_;  // the comparison mode and chips the table was made with
  std::vector<TextDialect> dialects_ = builtinDialects();
  std::map<int, int> pcKeys_;  // Qt key held -> the MIDI key it started
  int shownRow_ = -1;          // the row whose master is shown
  unsigned soundSerial_ = 0;   // notes of Play and audition: a later one keeps its own key
  QProcess* songProcess_ = nullptr;
};

// The local files and folders of a drop, in drop order, with "/"
// separators; folder paths end in "/". Other URLs are left out.
std::vector<std::string> droppedPaths(const QMimeData& mime);

// A folder path as the window hands it on: ending in "/".
std::string folderArgument(const QString& folder);

}  // namespace tonecap
