/*
 * Builds the main window and runs two long jobs, reading input and dumping, on a worker thread
 * while the GUI thread stays responsive. openPaths and dump fill a Job in job_, startJob runs its
 * work on the worker and its finishing step back on the GUI thread, and a set job_ keeps another
 * from starting. A finished input run moves into app_.run and its rows into masters_; a table row
 * carries its index into masters_, so sorting the table does not disturb the lookup. Selecting a
 * row feeds the patch view, the text panel and the player, and the buttons, the PC keyboard, the
 * strip and MIDI then play that patch through the one player.
 */
#include "ui/win.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <algorithm>
#include <filesystem>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <iostream>
#include <unordered_map>
#include <QCheckBox>
#include <QKeyEvent>
#include <QProcess>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QSplitter>
#include <QStyle>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "batch/app_state.hpp"
#include "batch/dump.hpp"
#include "batch/paths.hpp"
#include "batch/run.hpp"
#include "preview/render.hpp"
#include "preview/song.hpp"
#include "preview/voice.hpp"
#include "ui/about.hpp"
#include "ui/keyboard.hpp"
#include "ui/midi_input.hpp"
#include "ui/icon.hpp"
#include "ui/patch_view.hpp"
#include "presets/text_template.hpp"
#include "ui/preview_player.hpp"
#include "ui/text_panel.hpp"
#include "ui/win_options.hpp"
#include "util/fileio.hpp"

namespace tonecap {
namespace {

// The length is passed along, so the view need not end in a null character; the bytes are taken as
// UTF-8.
QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Key 60 gives names[0] and 60 / 12 - 1 = 4, so "C4"; key 0 is "C-1". A negative key would index
// before the table, so callers pass 0 or more.
QString noteName(int key) {
  static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  return QString::fromLatin1(names[key % 12]) + QString::number(key / 12 - 1);
}

// An index other than 0 marks the second chip of a pair and adds " #2". The track title is added
// when the source has one, so the title never ends in a bare dash.
QString masterTitle(const MasterRow& m) {
  QString title = QStringLiteral("Group %1 - %2 - %3")
                      .arg(m.group)
                      .arg(qstr(chipName(m.master.chip.type)) + (m.master.chip.index ? QStringLiteral(" #2") : QString()))
                      .arg(qstr(baseName(m.source)));
  if (!m.titles.track.empty()) title += QStringLiteral(" - ") + qstr(m.titles.track);
  return title;
}

// A row of the masters table: a cell with a sort key (Win::kSortKey) sorts
// by it, the others as Qt does.
class MasterItem : public QTreeWidgetItem {
public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Both cells need a sort key for the numeric comparison. It matters where the text misorders: as
  // text, a first heard time of "10:00.0" would come before "9:59.9". An item outside a table has
  // no sort column and compares by column 0.
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    const QVariant a = data(column, kSortKey), b = other.data(column, kSortKey);
    if (a.isValid() && b.isValid()) return a.toULongLong() < b.toULongLong();
    return QTreeWidgetItem::operator<(other);
  }
  // One role above Qt::UserRole, which in the Group column already holds the row's index into
  // masters_.
  static constexpr int kSortKey = Qt::UserRole + 1;
};

// "1:05.3": a time in samples at 44.1 kHz as minutes, seconds and tenths.
QString firstHeardText(uint64_t samples) {
  // A tenth of a second is 4410 samples, and adding half of that rounds to the nearest tenth.
  // 2879730 samples give 653 tenths: 653 / 600 = 1 minute, 65 % 60 = 5 seconds and 3 tenths, so
  // "1:05.3".
  const uint64_t tenths = (samples + 2205) / 4410;
  return QStringLiteral("%1:%2.%3").arg(tenths / 600).arg(tenths / 10 % 60, 2, 10, QLatin1Char('0')).arg(tenths % 10);
}

// "C3-G5, 214 key-ons" (one note: "C3, 1 key-on").
QString notesText(const CapturedPatch& c) {
  QString range = noteName(c.noteLow);
  if (c.noteHigh != c.noteLow) range += QStringLiteral("-") + noteName(c.noteHigh);
  return range + QStringLiteral(", %1 key-on%2").arg(c.keyOns).arg(c.keyOns == 1 ? "" : "s");
}

// A table cell that sorts by number.
void setNumber(QTreeWidgetItem* item, int column, long long value) {
  // The value is stored as a number, not as text, so Qt's own comparison puts 9 before 10 and no
  // separate sort key is needed.
  item->setData(column, Qt::DisplayRole, value);
  item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
}

// The front end of a run on the worker thread: every call is handed to the
// window's front end on the GUI thread, in order. Once the run is cancelled
// nothing more is shown.
class WorkerFrontend final : public RunFrontend {
public:
  // Lives on the worker's stack for the length of the run. Posted calls capture the AppState and
  // copies of their arguments, not this object, so they may still run after it is gone.
  WorkerFrontend(QObject* context, AppState& app, const std::atomic<bool>& cancel)
      : context_(context), app_(app), cancel_(cancel) {}

  // The text is copied into the call, since the view may point at memory the run reuses before the
  // GUI thread gets to it. The other calls with views copy them for the same reason.
  void setTitle(std::string_view t) override { post([s = std::string(t)](RunFrontend& f) { f.setTitle(s); }); }
  void setProgress(unsigned p) override { post([p](RunFrontend& f) { f.setProgress(p); }); }
  void setStatusText(std::string_view t) override {
    post([s = std::string(t)](RunFrontend& f) { f.setStatusText(s); });
  }
  void showReadyFiles(const std::vector<std::string>& files) override {
    post([files](RunFrontend& f) { f.showReadyFiles(files); });
  }
  void setDumpEnabled(bool e) override { post([e](RunFrontend& f) { f.setDumpEnabled(e); }); }
  void clearLog() override { post([](RunFrontend& f) { f.clearLog(); }); }
  // Shown when the GUI thread gets to it; the run goes on meanwhile.
  void warnUnsupportedExtension(std::string_view t, std::string_view x) override {
    post([t = std::string(t), x = std::string(x)](RunFrontend& f) { f.warnUnsupportedExtension(t, x); });
  }
  void fileStarted(std::string_view path, size_t walkedBefore) override {
    post([p = std::string(path), walkedBefore](RunFrontend& f) { f.fileStarted(p, walkedBefore); });
  }
  void fileLeftChipsOut(std::string_view path, size_t index, const std::vector<ChipId>& chips) override {
    post([p = std::string(path), index, chips](RunFrontend& f) { f.fileLeftChipsOut(p, index, chips); });
  }
  // Read by the run on the worker thread while the GUI thread may set it, hence the atomic.
  bool cancelled() const override { return cancel_; }

private:
  // The flag is read when the call is posted, so a call already queued when the flag is set still
  // runs.
  void post(std::function<void(RunFrontend&)> call) {
    if (cancel_) return;
    // Dropped by Qt when the window is gone before the GUI thread runs it.
    QMetaObject::invokeMethod(
        context_, [&app = app_, call = std::move(call)] {
          // The front end is looked up when the call runs, not when it is posted, because the
          // window takes itself out of the AppState as it is destroyed.
          if (RunFrontend* f = app.frontend()) call(*f);
        },
        Qt::QueuedConnection);
  }

  QObject* context_;
  AppState& app_;
  const std::atomic<bool>& cancel_;
};

}  // namespace

// Everything one job needs and yields, for either kind of job. The worker fills in the results and
// the GUI thread reads them after the thread has ended; cancel is atomic because the GUI thread
// sets it while the worker reads it. It lives on the heap, so references to it stay good when job_
// is moved from.
struct Win::Job {
  std::atomic<bool> cancel{false};
  QThread* thread = nullptr;
  Settings settings;                // as they stood when the job started
  // Input run.
  std::vector<std::string> paths;
  // Built by the worker and kept apart from app_.run, so a cancelled run leaves the previous one
  // whole.
  std::unique_ptr<RunState> run;
  std::vector<MasterRow> masters;
  MasterCounts counts;
  // Dump.
  InstrumentList instruments;
  std::vector<std::string> files;
  // Its progress callback refers back to this Job, so the options must not outlive it.
  DumpOptions options;
  DumpSummary summary;
};

// Turns a drop into arguments for openPaths, in the order dropped. URLs that are not local files
// are passed over, so the result can be empty, which dropped() reports to the user.
std::vector<std::string> droppedPaths(const QMimeData& mime) {
  std::vector<std::string> paths;
  for (const QUrl& url : mime.urls()) {
    if (!url.isLocalFile()) continue;
    QString path = url.toLocalFile();
    if (path.isEmpty()) continue;
    if (QFileInfo(path).isDir()) {
      paths.push_back(folderArgument(path));
    } else {
      paths.push_back(path.toStdString());
    }
  }
  return paths;
}

// Makes a folder end in exactly the slash it needs: "/a/b" becomes "/a/b/" and "/a/b/" stays. An
// empty string would become "/", the root, which is why both callers turn empty paths away first.
std::string folderArgument(const QString& folder) {
  std::string path = folder.toStdString();
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// The widgets are made without a parent; they get one when the window's constructor adds this
// layout to that of the central widget.
Win::StatusLayout::StatusLayout() {
  setContentsMargins(2, 2, 2, 2);
  setSpacing(4);

  progressBar = new QProgressBar;
  progressBar->setRange(0, 100);
  progressBar->setValue(0);
  progressBar->setTextVisible(false);
  progressBar->setFixedSize(100, 12);

  label = new QLabel(QStringLiteral("Ready."));
  // 12 pixels high, or the font's line height where that is more, so that
  // descenders are not cut off.
  label->setFixedHeight(std::max(12, label->fontMetrics().height()));
  // With the Ignored policy the label's text has no say in the width; the stretch of 1 below gives
  // it whatever room the other widgets leave.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);  // long paths do not widen the window

  countsLabel = new QLabel;
  countsLabel->setFixedHeight(label->height());

  cancelButton = new QPushButton(QStringLiteral("Cancel"));
  // setBusy shows the button for the length of a job.
  cancelButton->setVisible(false);
  cancelButton->setToolTip(QStringLiteral("Stop after the file at hand; the previous results stay"));

  dumpButton = new QPushButton(QStringLiteral("Dump"));
  // Stays off until a run turns it on through setDumpEnabled.
  dumpButton->setEnabled(false);

  addWidget(progressBar);
  addWidget(label, 1);
  addWidget(countsLabel);
  addWidget(cancelButton);
  addWidget(dumpButton);
}

// Widgets are built first, then connected in initProc, then laid out and given their first state.
// The order matters: initProc connects to nearly every widget, and the state set before it, such
// as the octave, reaches no handler.
Win::Win(AppState& app, QWidget* parent) : QMainWindow(parent), app_(app), dialogs_(Dialogs::system()) {
  fileMenu = new QMenu(QStringLiteral("File"), this);
  openFileItem = new QAction(QStringLiteral("Open File"), this);
  openFolderItem = new QAction(QStringLiteral("Open Folder"), this);
  quitItem = new QAction(QStringLiteral("Quit"), this);
  editMenu = new QMenu(QStringLiteral("Edit"), this);
  copyItem = new QAction(QStringLiteral("Copy"), this);
  copyItem->setShortcut(QKeySequence::Copy);
  copyAsMenu = new QMenu(QStringLiteral("Copy As"), this);
  toolsMenu = new QMenu(QStringLiteral("Tools"), this);
  preferencesItem = new QAction(QStringLiteral("Preferences..."), this);
  helpMenu = new QMenu(QStringLiteral("Help"), this);
  aboutItem = new QAction(QStringLiteral("About..."), this);
  winOptions = new WinOptions(app_.settings, app_.outputFolder, dialogs_, this);

  auto* central = new QWidget;
  layout = new QVBoxLayout(central);
  layout->setContentsMargins(5, 5, 5, 5);
  layout->setSpacing(5);

  mastersView = new QTreeWidget;
  mastersView->setColumnCount(MasterColumnCount);
  // The labels must stand in the order of the column constants, since showMasters and the tooltips
  // below address the columns by those constants.
  mastersView->setHeaderLabels({QStringLiteral("Group"), QStringLiteral("Chip"), QStringLiteral("Alg"),
                                QStringLiteral("FB"), QStringLiteral("Loudness"), QStringLiteral("Variants"),
                                QStringLiteral("First heard"), QStringLiteral("Notes"), QStringLiteral("Source"),
                                QStringLiteral("Track"), QStringLiteral("Game")});
  mastersView->headerItem()->setToolTip(GroupColumn, QStringLiteral("Checked instruments are written by Dump"));
  mastersView->headerItem()->setToolTip(VariantsColumn,
                                        QStringLiteral("Captured versions that count as this instrument"));
  mastersView->headerItem()->setToolTip(FirstHeardColumn,
                                        QStringLiteral("When the master was first keyed on in its source file"));
  mastersView->headerItem()->setToolTip(NotesColumn,
                                        QStringLiteral("The lowest and highest note the master was keyed on with, "
                                                       "and how many times it was keyed on over the run"));
  mastersView->setRootIsDecorated(false);
  mastersView->setUniformRowHeights(true);
  mastersView->setSelectionMode(QAbstractItemView::SingleSelection);
  mastersView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  mastersView->setTextElideMode(Qt::ElideMiddle);
  mastersView->setSortingEnabled(true);
  // Sorting is set before the header is connected, so this first change of the sort arrow does not
  // set off fitMasterColumns.
  mastersView->sortByColumn(GroupColumn, Qt::AscendingOrder);
  // The sort arrow moves: the column it leaves gives its room back.
  connect(mastersView->header(), &QHeaderView::sortIndicatorChanged, this, [this] { fitMasterColumns(); });

  patchView = new PatchView;
  playButton = new QPushButton(QStringLiteral("Play"));
  noteBox = new QComboBox;
  // Each entry carries its key as data, so the handlers read the key and need not know where the
  // list starts. 36 to 96 is C2 to C7, and the index is the key less 36.
  for (int key = 36; key <= 96; ++key) noteBox->addItem(noteName(key), key);
  // Index 24 is key 60, C4.
  noteBox->setCurrentIndex(60 - 36);
  noteBox->setToolTip(QStringLiteral("The note Play and audition sound; the envelopes are drawn at it"));
  songButton = new QPushButton(QStringLiteral("Play in song"));
  songLevelBox = new QCheckBox(QStringLiteral("Level as in the song"));
  songLevelBox->setToolTip(QStringLiteral("Play the instrument as loud as the song set it; otherwise its carriers "
                                          "play at full level and the note peaks near -6 dBFS"));
  auditionBox = new QCheckBox(QStringLiteral("Audition"));
  auditionBox->setToolTip(QStringLiteral("Sound each row as it is selected"));
  octaveBox = new QSpinBox;
  octaveBox->setRange(kMinOctave, kMaxOctave);
  octaveBox->setValue(3);
  octaveBox->setPrefix(QStringLiteral("Octave "));
  octaveBox->setToolTip(QStringLiteral("The PC keyboard plays from C of this octave (Z) and the next (Q) while the "
                                       "instrument table has the focus; keypad / and * (or [ and ]) change it"));
  // The box takes the focus by a click but not by Tab or the wheel, so the table keeps the focus,
  // and with it the PC keyboard, more easily.
  octaveBox->setFocusPolicy(Qt::ClickFocus);
  keyboardStrip = new KeyboardStrip;
  // Keys 24 to 107 are C1 to B7, seven whole octaves.
  keyboardStrip->setRange(24, 107);
  midiLabel = new QLabel;
  midi = new MidiInput(this);
  player = new PreviewPlayer(this);
  auto* patchPanel = new QWidget;
  auto* patchLayout = new QVBoxLayout(patchPanel);
  patchLayout->setContentsMargins(0, 0, 0, 0);
  patchLayout->setSpacing(2);
  // Under the drawing: Play, its note and Play in song (the MIDI inputs at
  // the right, shrinking first); the keyboard strip; the octave of the PC
  // keyboard, audition and the level switch.
  auto* playRow = new QHBoxLayout;
  playRow->addWidget(playButton);
  playRow->addWidget(noteBox);
  playRow->addWidget(songButton);
  playRow->addWidget(midiLabel, 1);
  // The list of MIDI inputs gives way first: its text does not count towards the width of the row
  // or the window.
  midiLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  midiLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* keysRow = new QHBoxLayout;
  keysRow->addWidget(octaveBox);
  keysRow->addWidget(auditionBox);
  keysRow->addWidget(songLevelBox);
  keysRow->addStretch(1);
  patchLayout->addWidget(patchView, 1);
  patchLayout->addLayout(playRow);
  patchLayout->addWidget(keyboardStrip);
  patchLayout->addLayout(keysRow);

  textEdit = new QPlainTextEdit;
  textEdit->setPlainText(QString());
  textEdit->setAcceptDrops(false);  // drops go to the window

  listView = new QTreeWidget;
  listView->setColumnCount(3);
  listView->setHeaderLabels({QStringLiteral("Status"), QStringLiteral("File"), QStringLiteral("Folder")});
  listView->setTextElideMode(Qt::ElideMiddle);
  listView->setHeaderHidden(false);
  listView->setRootIsDecorated(false);
  listView->header()->setStretchLastSection(true);
  listView->setSelectionMode(QAbstractItemView::NoSelection);
  listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  listView->setFocusPolicy(Qt::NoFocus);  // display only

  // Left: masters above files; right: the patch above the log. The halves
  // keep equal widths, 5 pixels apart.
  leftSplitter = new QSplitter(Qt::Vertical);
  leftSplitter->addWidget(mastersView);
  leftSplitter->addWidget(listView);
  leftSplitter->setStretchFactor(0, 3);
  leftSplitter->setStretchFactor(1, 1);
  rightSplitter = new QSplitter(Qt::Vertical);
  textPanel = new TextPanel;
  // The dialects are handed over before the choice is made among them; loadDialects repeats the
  // two calls in the same order.
  textPanel->setDialects(dialects_);
  textPanel->choose(app_.settings.textDialect);
  rightSplitter->addWidget(patchPanel);
  rightSplitter->addWidget(textPanel);
  rightSplitter->addWidget(textEdit);
  rightSplitter->setStretchFactor(0, 3);
  rightSplitter->setStretchFactor(1, 2);
  rightSplitter->setStretchFactor(2, 1);
  // At the first size the patch keeps room for its diagram and envelopes
  // above the keyboard, the text shows a whole voice (about eight lines) and
  // the log a few; the splitter keeps these proportions.
  rightSplitter->setSizes({460, 115, 35});
  contentSplitter = new QSplitter(Qt::Horizontal);
  contentSplitter->setHandleWidth(5);
  contentSplitter->addWidget(leftSplitter);
  contentSplitter->addWidget(rightSplitter);
  contentSplitter->setStretchFactor(0, 1);
  contentSplitter->setStretchFactor(1, 1);
  // Without this a pane could be dragged down to nothing and seem to be lost.
  for (QSplitter* split : {leftSplitter, rightSplitter, contentSplitter}) split->setChildrenCollapsible(false);

  statusLayout = new StatusLayout;

  // Must come after the widgets are made, as it connects to them and hands them on.
  initProc();

  menuBar()->addMenu(fileMenu);
  menuBar()->addMenu(editMenu);
  menuBar()->addMenu(toolsMenu);
  menuBar()->addMenu(helpMenu);
  fileMenu->addAction(openFileItem);
  fileMenu->addAction(openFolderItem);
  fileMenu->addAction(quitItem);
  editMenu->addAction(copyItem);
  editMenu->addMenu(copyAsMenu);
  updateDialectMenus();
  toolsMenu->addAction(preferencesItem);
  helpMenu->addAction(aboutItem);

  layout->addWidget(contentSplitter, 1);
  layout->addLayout(statusLayout, 0);
  setCentralWidget(central);

  setWindowIcon(appIcon());
  setWindowTitle(qstr(app_.name));
  // Client area (below the menu bar) 1080 x 640, frame at (32, 32);
  // resizable. Each half is wide enough for the masters table to show every
  // column up to Notes (a second chip's name, a scroll bar and hundreds of
  // key-ons included) beside a patch drawing of the same width.
  resize(1080, 640 + menuBar()->sizeHint().height());
  // The sizes are set after the resize; the splitter shares its real width out in their
  // proportion, here half and half.
  contentSplitter->setSizes({540, 540});
  move(32, 32);
  // The octave box got its value before its signal was connected, so the strip has not yet been
  // told which keys the PC keyboard reaches.
  setOctave(octaveBox->value());
  midiLabel->setText(QStringLiteral("MIDI: no input"));
  updatePlayButton();
  showCounts();

  // Comes last, so a call from a run finds every widget in place.
  app_.setFrontend(this);
}

Win::~Win() {
  if (job_) {
    // Closing mid-run: the worker stops within a tenth of a second (after the
    // log file at hand; a pack's helper is stopped); its results go.
    job_->cancel = true;
    // The worker uses the Job and app_ by reference, so it must have ended before either goes. The
    // job's finishing step does not run any more: it is queued to this window, and Qt drops such
    // calls with their receiver.
    job_->thread->wait();
    delete job_->thread;
  }
  // Another front end may have been set since; it is left in place.
  if (app_.frontend() == this) app_.setFrontend(nullptr);
}

void Win::initProc() {
  connect(openFileItem, &QAction::triggered, this, &Win::openFile);
  connect(openFolderItem, &QAction::triggered, this, &Win::openFolder);
  connect(quitItem, &QAction::triggered, qApp, &QCoreApplication::quit);
  // Raising and activating as well brings forward a Preferences window that is already open behind
  // this one.
  connect(preferencesItem, &QAction::triggered, this, [this] {
    winOptions->show();
    winOptions->raise();
    winOptions->activateWindow();
  });
  connect(aboutItem, &QAction::triggered, this, [this] { showAbout(dialogs_, app_.name); });
  connect(statusLayout->dumpButton, &QPushButton::clicked, this, &Win::dump);
  connect(statusLayout->cancelButton, &QPushButton::clicked, this, &Win::cancel);
  // The handler passes the row's place in the table as now sorted, not its index into masters_;
  // selectMaster makes that step. No current item is passed as -1.
  connect(mastersView, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { selectMaster(item ? mastersView->indexOfTopLevelItem(item) : -1); });
  // The check boxes are in the Group column, so a change there may alter the number of checked
  // masters. showMasters blocks this signal while it fills the table.
  connect(mastersView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
    if (column == GroupColumn) showCounts();
  });
  connect(playButton, &QPushButton::clicked, this, &Win::play);
  // Called without a dialect, copyMasters takes the one set in the Preferences; the lambda also
  // drops the bool that triggered sends.
  connect(copyItem, &QAction::triggered, this, [this] { copyMasters(); });
  connect(songButton, &QPushButton::clicked, this, &Win::playInSong);
  connect(songLevelBox, &QCheckBox::toggled, this, [this](bool song) {
    player->setLevel(song ? PreviewLevel::Song : PreviewLevel::Normal);
  });
  connect(octaveBox, &QSpinBox::valueChanged, this, &Win::setOctave);
  connect(noteBox, &QComboBox::currentIndexChanged, this,
          [this] { patchView->setNote(static_cast<uint8_t>(noteBox->currentData().toInt())); });
  // Strip and PC keys have no velocity of their own and play at 127, the highest; MIDI notes below
  // keep theirs. A refused note leaves its reason in the status line.
  connect(keyboardStrip, &KeyboardStrip::pressed, this, [this](int key) {
    QString why;
    if (!player->noteOn(key, 127, &why)) statusLayout->label->setText(QStringLiteral("Can't play: ") + why);
  });
  connect(keyboardStrip, &KeyboardStrip::released, player, &PreviewPlayer::noteOff);
  // The strip is redrawn from the player's own set of held keys, so notes from Play, the PC
  // keyboard and MIDI light up as well as those clicked on the strip.
  auto showHeld = [this] { keyboardStrip->setHeld(player->heldKeys()); };
  connect(player, &PreviewPlayer::noteStarted, this, showHeld);
  connect(player, &PreviewPlayer::noteStopped, this, showHeld);
  connect(midi, &MidiInput::noteOn, this, [this](int key, int velocity) {
    QString why;
    if (!player->noteOn(key, velocity, &why)) statusLayout->label->setText(QStringLiteral("Can't play: ") + why);
  });
  connect(midi, &MidiInput::noteOff, player, &PreviewPlayer::noteOff);
  connect(midi, &MidiInput::allNotesOff, player, &PreviewPlayer::allNotesOff);
  // The filter sees keys before the table does, so a letter plays a note instead of starting the
  // table's search by typing.
  mastersView->installEventFilter(this);
  auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
  connect(space, &QShortcut::activated, this, &Win::play);
  // The menus are rebuilt at any change. The table is listed again when the comparison mode or the
  // chips differ from the settings its rows were made with, kept in mastersBasis_, and there is a
  // run to list.
  connect(winOptions, &WinOptions::changed, this, [this] {
    updateDialectMenus();
    // The table follows the comparison mode, as the next dump will.
    if ((app_.settings.extendedComparison != mastersBasis_.extendedComparison ||
         !(app_.settings.chips == mastersBasis_.chips)) &&
        !app_.run.files.empty())
      refreshMasters();
  });
  setAcceptDrops(true);
  menuBar()->setVisible(true);
}

// The caller must have set job_ and filled in its inputs. work runs on the worker thread and may
// touch the Job but no widget; done runs on the GUI thread once the thread has ended. Calls the
// worker posted to this window were queued before its finished signal, so they are handled before
// done.
void Win::startJob(std::function<void(Job&)> work, std::function<void(Job&)> done) {
  Job& job = *job_;
  job.thread = QThread::create([&job, work = std::move(work)] { work(job); });
  connect(job.thread, &QThread::finished, this, [this, done = std::move(done)] {
    // Taking the Job out first leaves job_ empty while done and the jobFinished receivers run, so
    // they may relist the masters or start another job. The Job is destroyed when this handler
    // returns.
    std::unique_ptr<Job> finished = std::move(job_);
    // QThread emits finished shortly before the thread has really stopped, and deleting it while
    // it still runs would abort the program.
    finished->thread->wait();
    delete finished->thread;
    // Comes before done, which sets the Dump button and the progress bar for the outcome.
    setBusy(false, false);
    done(*finished);
    emit jobFinished();
  });
  job.thread->start();
}

// Turns Dump off but never on: whether there is something to dump is for the run or the job's
// finishing step to say. folders counts only while busy; it gives the bar the range 0 to 0, which
// Qt draws as a moving busy mark.
void Win::setBusy(bool busy, bool folders) {
  statusLayout->cancelButton->setVisible(busy);
  statusLayout->cancelButton->setEnabled(busy);
  for (QAction* item : {openFileItem, openFolderItem}) item->setEnabled(!busy);
  if (busy) statusLayout->dumpButton->setEnabled(false);
  // Walking folders: how many files there are is unknown, so the bar shows
  // that work goes on rather than how much is done.
  statusLayout->progressBar->setRange(0, busy && folders ? 0 : 100);
}

// Sets the flag and returns at once. job_ stays set until the worker has noticed and the finishing
// step has run, so no new job can start before that.
void Win::cancel() {
  if (!job_) return;
  job_->cancel = true;
  statusLayout->cancelButton->setEnabled(false);
  statusLayout->label->setText(QStringLiteral("Cancelling..."));
}

// Waits up to ms milliseconds for the job to end and tells whether it did. It has to process
// events while waiting, because the handler that empties job_ runs from this thread's event loop;
// a plain wait on the thread would never see job_ go.
bool Win::waitIdle(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (job_ && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QCoreApplication::processEvents();  // what the run posted last
  return !job_;
}

// Brings the window forward, then reads the paths on the worker thread. With no paths the job
// still runs, but its finishing step leaves the previous run as it was.
void Win::openPaths(const std::vector<std::string>& paths) {
  show();
  raise();
  activateWindow();
  // While a job is at work the new paths are dropped, not queued.
  if (job_) return;
  job_ = std::make_unique<Job>();
  job_->paths = paths;
  // The worker gets a copy, so a change in the Preferences during the run neither races with it
  // nor mixes two settings in one run.
  job_->settings = app_.settings;
  const bool folders = std::any_of(paths.begin(), paths.end(), [](const std::string& p) { return isDirectory(p); });
  setBusy(true, folders);
  // The run may set its own title, so the present one is kept for the case of a cancel.
  const QString title = windowTitle();
  // Worked out from the previous run rather than read from the Dump button, which setBusy has just
  // turned off.
  const bool couldDump = !app_.run.files.empty() && !paths.empty();
  startJob(
      [this](Job& job) {
        job.run = std::make_unique<RunState>();
        WorkerFrontend frontend(this, app_, job.cancel);
        // Keeps the worker here until the paths are done or the front end reports the cancel.
        tonecap::processFiles(*job.run, job.paths, frontend, app_.name,
                              RunOptions{.recursive = job.settings.includeSubfolders,
                                         .chips = job.settings.chips,
                                         .packHelper = app_.packHelper});
        // The window lists the entries of instrument files and banks with the
        // logs' instruments, to hear, check and dump as masters.
        if (!job.run->instrumentFiles.empty())
          job.run->instruments = mergedInstruments(job.run->instruments, job.run->instrumentFiles);
        // A cancelled run's rows would be thrown away, so they are not listed. The fourth argument
        // is true here and false in refreshMasters, which carries the titles over from the old
        // rows instead of having them read again.
        if (!job.cancel && !job.paths.empty())
          job.masters = listMasters(job.run->instruments.items(), job.run->files, job.settings, true, &job.counts,
                                    &job.run->sources);
      },
      [this, title, couldDump](Job& job) {
        if (job.cancel) {
          // The previous run stays as it was.
          setWindowTitle(title);
          statusLayout->progressBar->setValue(0);
          statusLayout->label->setText(QStringLiteral("Cancelled."));
          statusLayout->dumpButton->setEnabled(couldDump);
        } else if (!job.paths.empty()) {  // else nothing started: the previous run stays
          // The results move over on the GUI thread, so nothing there sees a half-replaced run.
          // They must be in place before showMasters, whose count line takes the number of files
          // from app_.run.
          app_.run.files = std::move(job.run->files);
          app_.run.sources = std::move(job.run->sources);
          app_.run.instruments = std::move(job.run->instruments);
          app_.run.instrumentFiles = std::move(job.run->instrumentFiles);
          app_.run.chips = job.run->chips;
          showMasters(std::move(job.masters), job.settings, job.counts);
        }
        showUnsupportedItems();  // once the window shows the run
      });
}

// Lists the masters of the present run again under the present settings, without reading the input
// files through another job. Check marks are not carried over: showMasters checks every row.
void Win::refreshMasters() {
  if (job_) return;  // the dump at work holds the list; its end shows it again
  // The titles were read when the run ended: keep them, by source.
  std::unordered_map<std::string, Gd3Titles> titles;
  // Masters of one file share its titles, and emplace keeps the first entry for a source. A source
  // with no row in the old table finds no entry and keeps what listMasters gave it.
  for (const MasterRow& m : masters_) titles.emplace(m.source, m.titles);
  MasterCounts counts;
  std::vector<MasterRow> rows =
      listMasters(app_.run.instruments.items(), app_.run.files, app_.settings, false, &counts);
  for (MasterRow& m : rows)
    if (auto it = titles.find(m.source); it != titles.end()) m.titles = it->second;
  showMasters(std::move(rows), app_.settings, counts);
}

// Replaces the table and everything shown from it. basis must be the settings the rows were listed
// with, since later changes in the Preferences are compared with it.
void Win::showMasters(std::vector<MasterRow> masters, const Settings& basis, const MasterCounts& counts) {
  masters_ = std::move(masters);
  mastersBasis_ = basis;
  counts_ = counts;
  // Holds to the end of the method. While the table is emptied and filled its rows and masters_ do
  // not match, so no handler may look one up in the other; selectMaster and showCounts are called
  // below in place of the blocked signals.
  const QSignalBlocker quiet(mastersView);
  // With sorting on, the table would reorder itself as rows go in. Turning it back on below sorts
  // once, by the column the user last chose.
  mastersView->setSortingEnabled(false);
  mastersView->clear();
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(masters_.size()));
  for (size_t i = 0; i < masters_.size(); ++i) {
    const MasterRow& m = masters_[i];
    auto* row = new MasterItem;
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // Every master starts out checked, so a dump without further clicks writes them all.
    row->setCheckState(GroupColumn, Qt::Checked);
    row->setData(GroupColumn, Qt::UserRole, static_cast<qulonglong>(i));  // the row's master
    setNumber(row, GroupColumn, m.group);
    row->setText(ChipColumn, qstr(chipName(m.master.chip.type)) + (m.master.chip.index ? QStringLiteral(" #2") : QString()));
    setNumber(row, AlgColumn, m.master.patch.alg);
    setNumber(row, FbColumn, m.master.patch.fb);
    setNumber(row, LoudnessColumn, m.loudness);
    setNumber(row, VariantsColumn, m.variants);
    row->setText(FirstHeardColumn, firstHeardText(m.master.firstKeyOn));
    // The table shows minutes and tenths but sorts by the exact sample, so two masters heard
    // within the same tenth still come in order.
    row->setData(FirstHeardColumn, MasterItem::kSortKey, static_cast<qulonglong>(m.master.firstKeyOn));
    row->setTextAlignment(FirstHeardColumn, Qt::AlignRight | Qt::AlignVCenter);
    row->setText(NotesColumn, notesText(m.master));
    // Packs three numbers into one sort key: the lowest note from bit 40 up, the highest in bits
    // 32 to 39 and the key-ons below. "C3-G5, 214 key-ons" becomes 48, 79 and 214, so rows sort by
    // lowest note, then highest, then count. This holds while the highest note stays below 256 and
    // the count fits in 32 bits.
    row->setData(NotesColumn, MasterItem::kSortKey,
                 static_cast<qulonglong>(m.master.noteLow) << 40 | static_cast<qulonglong>(m.master.noteHigh) << 32 |
                     m.master.keyOns);
    row->setText(SourceColumn, qstr(baseName(m.source)));
    row->setToolTip(SourceColumn, qstr(m.source));
    row->setText(TrackColumn, qstr(m.titles.track));
    row->setToolTip(TrackColumn, qstr(m.titles.track));
    row->setText(GameColumn, qstr(m.titles.game));
    row->setToolTip(GameColumn, qstr(m.titles.game));
    rows.append(row);
  }
  mastersView->addTopLevelItems(rows);
  mastersView->setSortingEnabled(true);
  fitMasterColumns();
  // Row 0 is the top row as sorted, which need not be masters_[0]. An empty table passes -1, which
  // clears the patch, the text and the player.
  selectMaster(masters_.empty() ? -1 : 0);
  showCounts();
}

void Win::fitMasterColumns() {
  // The header's own size hint keeps room for a sort arrow in every column
  // (as much again as the header is high): with eight of them the table
  // hid its Notes at the window's first size. The arrow shows in one.
  QHeaderView* header = mastersView->header();
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  const QFontMetrics metrics(header->font());
  // What the header's hint has beyond the label and its two margins is the room for the arrow.
  // With a label 40 wide, margins of 4 and a hint of 68, that is 20: the sorted column then needs
  // 68 and an equal label elsewhere 48. Some styles may leave less than nothing, hence the floor
  // at 0 below.
  const int arrow = header->sectionSizeHint(GroupColumn) -
                    (metrics.horizontalAdvance(mastersView->headerItem()->text(GroupColumn)) + 2 * margin);
  const QAbstractItemView* cells = mastersView;  // its size hints are public there
  // Columns up to Source are fitted to the wider of contents and label; Track and Game, to its
  // right, keep the widths they have.
  for (int column = 0; column <= SourceColumn; ++column) {
    const int label = metrics.horizontalAdvance(mastersView->headerItem()->text(column)) + 2 * margin +
                      (column == header->sortIndicatorSection() ? std::max(arrow, 0) : 0);
    mastersView->setColumnWidth(column, std::max(cells->sizeHintForColumn(column), label));
  }
  // A long file name would push the columns after it out of view. The cell shortens it in the
  // middle, and the tooltip has the whole path.
  mastersView->setColumnWidth(SourceColumn, std::min(mastersView->columnWidth(SourceColumn), 240));
}

// Returns the index field of each unchecked master, the form in which a dump takes its exclusions,
// not table rows or group numbers. It reads widgets, so it belongs on the GUI thread.
std::set<uint32_t> Win::excludedMasters() const {
  std::set<uint32_t> excluded;
  for (int i = 0; i < mastersView->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = mastersView->topLevelItem(i);
    if (row->checkState(GroupColumn) != Qt::Checked)
      excluded.insert(masters_[row->data(GroupColumn, Qt::UserRole).toULongLong()].index);
  }
  return excluded;
}

void Win::showCounts() {
  // "2 files, 819 masters from 825 captured patches; 6 groups silent": the
  // rows are masters, one per group with an audible patch; the dump's log
  // counts the groups.
  const size_t files = app_.run.files.size();
  // The set holds one entry per unchecked row as long as no two masters share an index, so the
  // difference is the number of checked rows.
  const size_t checked = masters_.size() - excludedMasters().size();
  auto plural = [](size_t n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
  };
  QString text = plural(files, "file", "files") + QStringLiteral(", ") + plural(masters_.size(), "master", "masters") +
                 QStringLiteral(" from ") + plural(counts_.captured, "captured patch", "captured patches");
  if (counts_.silentGroups)
    text += QStringLiteral("; ") + plural(counts_.silentGroups, "group", "groups") + QStringLiteral(" silent");
  // Added when at least one row is unchecked; with all of them checked the total already says it.
  if (checked != masters_.size()) text += QStringLiteral(" (%1 checked)").arg(checked);
  statusLayout->countsLabel->setText(text);
}

// row is a place in the table as sorted; -1, or a row that does not exist, clears the panels. It
// is reached from the table's own signal, where the item is already current, and straight from
// showMasters, where it has to be made current first.
void Win::selectMaster(int row) {
  QTreeWidgetItem* item = row >= 0 ? mastersView->topLevelItem(row) : nullptr;
  if (item != mastersView->currentItem()) {
    const QSignalBlocker quiet(mastersView);  // shown below, not through currentItemChanged
    mastersView->setCurrentItem(item);
  }
  // Compared before shownRow_ is overwritten. Showing the same row again, as after a relisting
  // that starts at the top row, does not sound it a second time.
  const bool changed = row != shownRow_;
  shownRow_ = item ? row : -1;
  if (item) {
    const MasterRow& m = masters_[item->data(GroupColumn, Qt::UserRole).toULongLong()];
    patchView->setPatch(m.master, masterTitle(m));
    textPanel->show(textEntry(m));
    // Every family's master is the player's instrument; one the voice table
    // cannot play says why at Play and at a key.
    player->setPatch(m.master);
  } else {
    patchView->clear();
    textPanel->show(std::nullopt);
    player->setPatch(std::nullopt);
  }
  // Reads the patch view, so it follows the change of patch; the audition below then relies on the
  // button it has just set.
  updatePlayButton();
  if (item && changed && auditionBox->isChecked() && playButton->isEnabled())
    soundFor(noteBox->currentData().toInt(), 400);
}

// Gives null without a current row or a shown patch. The pointer leads into masters_ and is good
// until showMasters replaces the list, so work that ends later must copy what it needs.
const MasterRow* Win::selectedMaster() const {
  const QTreeWidgetItem* item = mastersView->currentItem();
  if (!item || !patchView->patch()) return nullptr;
  return &masters_[item->data(GroupColumn, Qt::UserRole).toULongLong()];
}

int Win::octave() const { return octaveBox->value(); }

// Serves both the octave box and the keys that step it, so the clamp is here: a step past either
// end leaves the octave at the limit.
void Win::setOctave(int octave) {
  octave = std::clamp(octave, kMinOctave, kMaxOctave);
  // Setting the box calls this method again through valueChanged; the second call finds the values
  // equal, so it goes no deeper.
  if (octaveBox->value() != octave) octaveBox->setValue(octave);  // comes back here
  // The marked keys run from the lower row's C to 28 semitones above it: from 48 that is up to 76,
  // C3 to E5.
  keyboardStrip->setPcRange(lowerRowC(octave), lowerRowC(octave) + 28);
}

// Opens the inputs and tells their number in the label and their names in the tooltip. Until it is
// called the label keeps the constructor's "no input".
void Win::openMidiInputs() {
  const QStringList ports = midi->openAll();
  midiLabel->setText(ports.empty() ? QStringLiteral("MIDI: no input")
                                   : QStringLiteral("MIDI: %1 input%2").arg(ports.size()).arg(ports.size() == 1 ? "" : "s"));
  midiLabel->setToolTip(ports.empty() ? QStringLiteral("No MIDI input is connected")
                                      : QStringLiteral("Notes from ") + ports.join(QStringLiteral(", ")) +
                                            QStringLiteral(" play the selected instrument"));
}

// Releases are caught as well as presses, or a note begun from the PC keyboard would never end. A
// true result keeps the key from the table; on false the table handles it as usual.
bool Win::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mastersView && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
    return keyboardKey(static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress);
  return QMainWindow::eventFilter(watched, event);
}

// Tells whether the key was used for playing. Keys with Ctrl, Alt or Meta are left alone, so that
// shortcuts such as Copy go on working.
bool Win::keyboardKey(QKeyEvent* event, bool press) {
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  // An octave key is taken both on press and on release but steps once per press, and holding it
  // down does not run through the octaves.
  if (const int step = octaveStep(*event)) {
    if (press && !event->isAutoRepeat()) setOctave(octave() + step);
    return true;
  }
  const int semitone = trackerSemitone(event->key());
  if (semitone < 0) return false;
  if (event->isAutoRepeat()) return true;  // held: the note goes on
  if (press) {
    // The key is already sounding, so a second press without a release starts nothing.
    if (pcKeys_.count(event->key())) return true;
    const int key = lowerRowC(octave()) + semitone;
    // Above the highest MIDI note nothing sounds, yet the key counts as used, so the table does
    // not search for its letter.
    if (key > 127) return true;
    // The note is remembered by the physical key, because the octave may change while it is held.
    // If Z starts 48 and the octave then goes up, its release still ends 48 and not 60.
    pcKeys_[event->key()] = key;
    QString why;
    if (!player->noteOn(key, 127, &why)) statusLayout->label->setText(QStringLiteral("Can't play: ") + why);
  } else if (auto held = pcKeys_.find(event->key()); held != pcKeys_.end()) {
    player->noteOff(held->second);
    pcKeys_.erase(held);
  }
  return true;
}

// Plays a note for ms milliseconds without blocking, for Play and for audition.
void Win::soundFor(int key, int ms) {
  QString why;
  if (!player->noteOn(key, 127, &why)) {
    statusLayout->label->setText(QStringLiteral("Can't play: ") + why);
    // No timer is set for a refused note, so its key is let go here.
    player->noteOff(key);
    return;
  }
  // Marks the newest sound, so that an older timer cannot cut it short. If Play is pressed at 0
  // and again at 600 ms, the timer due at 1000 finds a newer serial and does nothing, and the
  // second note ends at 1600.
  const unsigned serial = ++soundSerial_;
  QTimer::singleShot(ms, this, [this, key, serial] {
    if (serial == soundSerial_) player->noteOff(key);
  });
}

// The entry takes the address of the master, so m must be a row that stays put, such as an element
// of masters_, and not a temporary copy.
TextEntry Win::textEntry(const MasterRow& m) const {
  const Family family = m.master.patch.family;
  return {&m.master, std::string(baseName(withoutExtension(m.source))), m.group,
          masterBasePath(m.source, traits(family).tag, m.group)};
}

// Puts the built-in dialects first and the user's after them, then passes the list to everything
// that offers it. A refused dialect is named in the log and does not stop the others from loading.
void Win::loadDialects(const std::string& folder) {
  DialectFolder own = loadDialectFolder(folder);
  dialects_ = builtinDialects();
  std::move(own.dialects.begin(), own.dialects.end(), std::back_inserter(dialects_));
  for (const std::string& e : own.errors) textEdit->appendPlainText(QStringLiteral("ERR: Dialect refused: ") + qstr(e));
  textPanel->setDialects(dialects_);
  textPanel->choose(app_.settings.textDialect);
  winOptions->setDialects(dialects_);
  updateDialectMenus();
}

// Rebuilds Copy's label and the Copy As menu from dialects_ and the preference; to be called after
// either changes. With no dialect found for the preference the item reads plainly "Copy".
void Win::updateDialectMenus() {
  const TextDialect* chosen = findDialect(dialects_, app_.settings.textDialect);
  copyItem->setText(chosen ? QStringLiteral("Copy as ") + qstr(chosen->label) : QStringLiteral("Copy"));
  copyItem->setToolTip(QStringLiteral("The checked instruments (none checked: the selected one) as text, in the "
                                      "dialect chosen in the Preferences"));
  copyAsMenu->clear();
  for (const TextDialect& d : dialects_) {
    QAction* item = copyAsMenu->addAction(qstr(d.label));
    // The action keeps the dialect's key, not a pointer, since loadDialects replaces the list the
    // pointer would lead into. A key that is no longer there copies nothing.
    connect(item, &QAction::triggered, this, [this, key = d.key] {
      if (const TextDialect* d = findDialect(dialects_, key)) copyMasters(d);
    });
  }
}

// The dialect is the one given, else the one in the Preferences, else the first in the list; with
// no dialects at all nothing happens.
void Win::copyMasters(const TextDialect* dialect) {
  if (!dialect) dialect = findDialect(dialects_, app_.settings.textDialect);
  if (!dialect && !dialects_.empty()) dialect = &dialects_.front();
  if (!dialect) return;
  std::vector<TextEntry> entries;
  auto add = [&](const QTreeWidgetItem* row) {
    entries.push_back(textEntry(masters_[row->data(GroupColumn, Qt::UserRole).toULongLong()]));
  };
  // Checked rows are taken in the order the table shows them, so the text follows the present
  // sorting.
  for (int i = 0; i < mastersView->topLevelItemCount(); ++i)
    if (mastersView->topLevelItem(i)->checkState(GroupColumn) == Qt::Checked) add(mastersView->topLevelItem(i));
  if (entries.empty() && mastersView->currentItem()) add(mastersView->currentItem());
  if (entries.empty()) {
    statusLayout->label->setText(QStringLiteral("No instrument to copy."));
    return;
  }
  const DialectText t = dialectText(*dialect, entries);
  // When the dialect leaves every instrument out, the clipboard keeps what it had.
  if (t.voices) QGuiApplication::clipboard()->setText(QString::fromStdString(t.text));
  QString status = QStringLiteral("Copied %1 instrument%2 as %3 text.")
                       .arg(t.voices)
                       .arg(t.voices == 1 ? "" : "s")
                       .arg(qstr(dialect->label));
  if (!t.skipped.empty()) {
    // "SKIP: <base> (why)\n": the first reason stands for them all.
    const std::string& first = t.skipped.front();
    // The last " (" is sought because a file name may hold one too. In "SKIP: a (no)\n" it is at 7
    // of 13 characters, so the reason starts at 9 and is 13 - 7 - 4 = 2 long, "no": the 4 are the
    // two characters of " (" and the closing ")\n".
    const size_t open = first.rfind(" (");
    status += QStringLiteral(" %1 left out (%2)")
                  .arg(t.skipped.size())
                  .arg(qstr(std::string_view(first).substr(open + 2, first.size() - open - 4)));
    // The line's own newline is cut off, as appendPlainText starts a new paragraph anyway and
    // would leave a blank line.
    for (const std::string& line : t.skipped) textEdit->appendPlainText(qstr(std::string_view(line).substr(0, line.size() - 1)));
  }
  statusLayout->label->setText(status);
}

// Sets both play buttons and the reasons in their tooltips. The first obstacle found is the one
// told: no audio device, then no instrument, then a family the voices cannot play. Call it
// whenever the shown patch may have changed.
void Win::updatePlayButton() {
  const std::optional<CapturedPatch>& patch = patchView->patch();
  if (!player->available()) {
    playButton->setEnabled(false);
    playButton->setToolTip(QStringLiteral("No audio output device was found, so instruments cannot be played."));
  } else if (!patch) {
    playButton->setEnabled(false);
    playButton->setToolTip(QStringLiteral("Select an instrument to play it."));
  } else if (!canPlay(patch->patch.family)) {
    playButton->setEnabled(false);
    playButton->setToolTip(qstr(voiceFamily(patch->patch.family).unplayable));
  } else {
    playButton->setEnabled(true);
    playButton->setToolTip(QStringLiteral("Play one note of the instrument (Space); the PC keyboard and MIDI play "
                                          "it too"));
  }
  // libgme plays the first YM2612 of VGM and GYM logs.
  const MasterRow* m = selectedMaster();
  const bool ym2612 = m && baseOf(m->master.chip.type) == ChipType::YM2612 && m->master.chip.index == 0;
  // Hearing the song needs everything Play needs and the right chip besides; when Play is off, its
  // reason is shown here too.
  songButton->setEnabled(playButton->isEnabled() && ym2612);
  songButton->setToolTip(!playButton->isEnabled() ? playButton->toolTip()
                         : !ym2612 ? QStringLiteral("Only instruments of a log's first YM2612 can be heard in their song.")
                                   : QStringLiteral("Play the song from shortly before the instrument is first heard, "
                                                    "with only its channel"));
}

// Space comes here without passing through the button, so its state is brought up to date and
// checked first.
void Win::play() {
  updatePlayButton();
  if (!playButton->isEnabled()) return;
  soundFor(noteBox->currentData().toInt(), 1000);
}

namespace {

// tonecap-render: beside the program, in the build tree's cli/ folder, or
// on the search path.
QString renderHelper() {
  const QString dir = QCoreApplication::applicationDirPath();
  for (const QString& path : {dir + QStringLiteral("/tonecap-render"), dir + QStringLiteral("/../cli/tonecap-render")})
    if (QFileInfo(path).isExecutable()) return path;
  // A bare name makes QProcess look along the search path when it starts the helper.
  return QStringLiteral("tonecap-render");
}

}  // namespace

// Has a separate helper process render the stretch of the song and plays the result when it ends,
// so the window is not held up. songProcess_ is the helper now awaited, at most one at a time.
void Win::playInSong() {
  updatePlayButton();
  const MasterRow* m = selectedMaster();
  if (!songButton->isEnabled() || !m) return;
  if (songProcess_) {
    // Disconnected before it is killed, so that its end is not reported as a failure. The wait is
    // bounded at a second, so a helper slow to die cannot hang the window.
    songProcess_->disconnect(this);
    songProcess_->kill();
    songProcess_->waitForFinished(1000);
    songProcess_->deleteLater();
  }
  const SongExcerpt excerpt = songExcerptAt(m->master.channel, m->master.firstKeyOn);
  songProcess_ = new QProcess(this);
  QProcess* process = songProcess_;
  // Copied as text, because m leads into masters_, which another run may replace before the helper
  // is done.
  const QString group = QString::number(m->group);
  statusLayout->label->setText(QStringLiteral("Finding group %1 in its song...").arg(group));
  connect(process, &QProcess::finished, this, [this, process, group, excerpt](int code, QProcess::ExitStatus status) {
    // The result of a helper that has been replaced is ignored.
    if (process != songProcess_) return;
    songProcess_ = nullptr;
    process->deleteLater();
    const QByteArray bytes = process->readAllStandardOutput();
    // A crash and an exit code other than 0 both count as failure; what the helper wrote to its
    // error output is shown as the reason.
    if (status != QProcess::NormalExit || code != 0) {
      const QString why = QString::fromUtf8(process->readAllStandardError()).trimmed();
      statusLayout->label->setText(QStringLiteral("Can't play the song: ") +
                                   (why.isEmpty() ? QStringLiteral("the helper failed") : why));
      return;
    }
    Pcm pcm;
    // Two bytes make one sample; an odd byte at the end is dropped.
    pcm.samples.resize(static_cast<size_t>(bytes.size()) / 2);
    // The low byte comes first: 0x34, 0x12 is 0x1234, and 0xFF, 0xFF is -1. The casts to unsigned
    // keep a low byte of 0x80 or more from spreading its sign over the high byte.
    for (size_t i = 0; i < pcm.samples.size(); ++i)
      pcm.samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                            static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    // At the normal level the excerpt gets a gain worked out from its peak; at the song's level it
    // is played as the helper rendered it.
    if (player->level() == PreviewLevel::Normal) applyGain(pcm.samples, hearingGain(peakOf(pcm.samples)));
    QString why;
    if (!player->playPcm(pcm, &why)) {
      statusLayout->label->setText(QStringLiteral("Can't play: ") + why);
      return;
    }
    statusLayout->label->setText(QStringLiteral("Playing group %1 in its song from %2")
                                     .arg(group, firstHeardText(excerpt.fromFrame)));
  });
  process->start(renderHelper(), {QStringLiteral("--song"), qstr(m->source), QString::number(excerpt.channel),
                                  QString::number(excerpt.fromFrame), QString::number(excerpt.frames)});
}

// An empty path means the dialog was closed without a choice.
void Win::openFile() {
  const QString path = dialogs_.openFile(this, vgmFileFilters());
  if (!path.isEmpty()) openPaths({path.toStdString()});
}

void Win::openFolder() {
  // The dialog's "Include sub-folders" box is the preference's.
  bool subfolders = app_.settings.includeSubfolders;
  // subfolders goes in as the box's first state and comes back as the user left it.
  const QString folder = dialogs_.openFolder(this, &subfolders);
  if (folder.isEmpty()) return;
  // Set before openPaths, which copies the settings for its job; afterwards it would count only
  // from the next run on.
  winOptions->includeSubfoldersCheck->setChecked(subfolders);  // stored, when it changed
  openPaths({folderArgument(folder)});
}

// An empty list means the drop held no local file or folder, which is told in a dialog instead of
// starting an empty run.
void Win::dropped(const std::vector<std::string>& paths) {
  if (paths.empty()) {
    dialogs_.information(QStringLiteral("Drop failed - ") + qstr(app_.name), QStringLiteral("Couldn't open!"));
    return;
  }
  openPaths(paths);
}

// Writes the present run's checked masters on the worker thread. With no files there is nothing to
// write, and no job is started.
void Win::dump() {
  if (job_) return;
  const RunState& run = app_.run;
  if (run.files.empty()) {
    statusLayout->label->setText(QStringLiteral("Dumping failed."));
    return;
  }
  job_ = std::make_unique<Job>();
  Job& job = *job_;
  // The worker dumps copies, so the window keeps its run while it works.
  job.instruments = run.instruments;
  job.files = run.files;
  job.options.sources = run.sources;
  job.settings = app_.settings;
  if (!app_.outputFolder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(fsPath(app_.outputFolder), ec);  // a failure shows as failed writes
    job.options.outDir = app_.outputFolder;
  }
  // Taken now, on the GUI thread: the worker may not read the table, and boxes changed during the
  // dump do not affect it.
  job.options.excluded = excludedMasters();
  // Called on the worker thread, so the bar is moved by a call queued to the GUI thread. 3 of 8
  // files give 300 / 8 = 37 percent; a total of 0 is passed over, as it cannot be divided by.
  job.options.progress = [this, &job](size_t handled, size_t total) {
    if (total) {
      const int percent = static_cast<int>(handled * 100 / total);
      QMetaObject::invokeMethod(this, [this, percent] { statusLayout->progressBar->setValue(percent); },
                                Qt::QueuedConnection);
    }
    // Answering false asks the dump to stop, which is how the Cancel button reaches it.
    return !job.cancel;
  };
  setBusy(true, false);
  statusLayout->label->setText(QStringLiteral("Dumping..."));
  startJob([](Job& job) { job.summary = tonecap::dump(job.instruments, job.files, job.settings, job.options); },
           [this](Job& job) {
             // The run is still there whatever the outcome, so it can be dumped again.
             statusLayout->dumpButton->setEnabled(true);
             statusLayout->progressBar->setValue(100);
             // Cancelled is asked first, so a dump that was stopped is not reported as complete.
             statusLayout->label->setText(job.summary.cancelled ? QStringLiteral("Dump cancelled.")
                                          : job.summary.ok()    ? QStringLiteral("Dumping complete.")
                                                                : QStringLiteral("Dumping complete, with errors."));
             // The log names each file that failed; why, and in which format, follows it.
             std::string shown = job.summary.log;
             if (!job.summary.failures.empty()) shown += "\nFiles not written:\n";
             for (const WriteFailure& f : job.summary.failures) {
               shown += writeFailureText(f) + "\n";
               // Failures also go to the error output, where they can be read without the window.
               std::cerr << "tonecap: " << writeFailureText(f) << "\n";
             }
             // Replaces whatever the log held, so it shows the latest dump alone.
             textEdit->setPlainText(QString::fromStdString(shown));
           });
}

// Qt sends the moves and the drop to a window only if it accepts the drag as it enters.
void Win::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void Win::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void Win::dropEvent(QDropEvent* event) {
  event->acceptProposedAction();
  // A drop takes the same path as the Open items, so a dropped folder is walked like a chosen one.
  dropped(droppedPaths(*event->mimeData()));
}

void Win::closeEvent(QCloseEvent* event) {
  // Closing the main window ends the program, as "Quit" does; a run or a
  // dump at work stops (the destructor waits for it): a run at once, in the
  // middle of a pack too, a dump after its file.
  if (job_) job_->cancel = true;
  // The event is accepted without a question; the program then leaves its event loop.
  event->accept();
  QCoreApplication::quit();
}

// The input run's view of the window.

void Win::setTitle(std::string_view title) { setWindowTitle(qstr(title)); }

void Win::setProgress(unsigned percent) {
  statusLayout->progressBar->setValue(static_cast<int>(percent));
}

void Win::setStatusText(std::string_view text) {
  statusLayout->label->setText(qstr(text));
}

// Lists the files a run found. A file's position here must be the index under which
// fileLeftChipsOut stored its chips, as that is how the two are joined.
void Win::showReadyFiles(const std::vector<std::string>& files) {
  listView->clear();
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(files.size()));
  for (size_t i = 0; i < files.size(); ++i) {
    // The file's name first, its folder beside it; the whole path as a tooltip.
    const std::string& path = files[i];
    const std::string_view fileName = baseName(path);
    // The folder is the path less its name, slash included: "/a/b.vgm" gives "b.vgm" and "/a/".
    auto* row = new QTreeWidgetItem({QStringLiteral("Ready"), qstr(fileName),
                                     qstr(std::string_view(path).substr(0, path.size() - fileName.size()))});
    for (int column = 0; column < 3; ++column) row->setToolTip(column, qstr(path));
    // "Ready (YM2608 not captured)", and which Preferences box captures it.
    if (auto left = leftOutChips_.find(i); left != leftOutChips_.end()) {
      QStringList names, boxes;
      for (const ChipId id : left->second) {
        const QString name = qstr(chipName(id.type));
        names << (id.index ? QStringLiteral("second ") : QString()) + name;
        // A chip may be left out because its type is not chosen, because it is the second of a
        // pair, or both, so one chip can name two boxes.
        if (!app_.settings.chips.chosen(id.type))
          boxes << QStringLiteral("\"") + qstr(chipName(baseOf(id.type))) + QStringLiteral("\"");
        if (id.index && !app_.settings.chips.dual) boxes << QStringLiteral("\"Second chip of a pair\"");
      }
      // Both chips of a pair of an unchosen type name the same box, which should be asked for
      // once.
      boxes.removeDuplicates();
      row->setText(0, QStringLiteral("Ready (") + names.join(QStringLiteral(", ")) + QStringLiteral(" not captured)"));
      const QString tip = QStringLiteral("This file holds ") + names.join(QStringLiteral(", ")) +
                          QStringLiteral(" key-ons, which this run does not capture. Check ") +
                          boxes.join(QStringLiteral(" and ")) +
                          QStringLiteral(" under Chips in the Preferences to capture them.");
      // The hint takes the place of the path on the status and the file name; the folder column
      // keeps the path.
      row->setToolTip(0, tip);
      row->setToolTip(1, tip);
    }
    rows.append(row);
  }
  listView->addTopLevelItems(rows);
  // Status and name fit their contents up to half the view; the folder takes the rest.
  for (int column = 0; column < 2; ++column) {
    // Sized to the contents first and then cut back, so one long name cannot take more than half
    // the view.
    listView->resizeColumnToContents(column);
    listView->setColumnWidth(column, std::min(listView->columnWidth(column), listView->viewport()->width() / 2));
  }
}

void Win::fileStarted(std::string_view path, size_t walkedBefore) {
  // The first file of a run has nothing walked before it. Clearing here keeps the previous run's
  // notes from being joined to the new files by index.
  if (walkedBefore == 0) leftOutChips_.clear();  // a new run
  statusLayout->label->setText(QStringLiteral("Processing file %1: %2").arg(walkedBefore + 1).arg(qstr(baseName(path))));
}

void Win::fileLeftChipsOut(std::string_view, size_t index, const std::vector<ChipId>& chips) {
  // Kept until showReadyFiles builds the list; a later report for the same file replaces the
  // earlier one.
  leftOutChips_[index] = chips;
}

void Win::setDumpEnabled(bool enabled) { statusLayout->dumpButton->setEnabled(enabled); }

void Win::clearLog() { textEdit->setPlainText(QString()); }

// Gathers the items instead of opening a dialog for each while the run goes on. The last title
// given stands for them all.
void Win::warnUnsupportedExtension(std::string_view title, std::string_view text) {
  unsupportedTitle_ = title;
  unsupported_.emplace_back(text);
}

// Shows what was gathered in one dialog, after a cancelled run too. A single item is shown by its
// own text. Of 23 items the first 20 are listed, followed by "... and 3 more", so the dialog does
// not outgrow the screen.
void Win::showUnsupportedItems() {
  if (unsupported_.empty()) return;
  QString text;
  if (unsupported_.size() == 1) {
    text = qstr(unsupported_.front());
  } else {
    constexpr size_t kListed = 20;
    text = QStringLiteral("%1 items were left out:").arg(unsupported_.size());
    for (size_t i = 0; i < std::min(kListed, unsupported_.size()); ++i) text += QLatin1Char('\n') + qstr(unsupported_[i]);
    if (unsupported_.size() > kListed) text += QStringLiteral("\n... and %1 more").arg(unsupported_.size() - kListed);
  }
  const QString title = qstr(unsupportedTitle_);
  // Emptied before the dialog opens, so items that arrive while it is up start a new list and none
  // is shown twice.
  unsupported_.clear();
  dialogs_.warning(title, text);
}

}  // namespace tonecap
