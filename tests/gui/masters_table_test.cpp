// The masters table: its rows against the dump's masters, the check boxes
// that leave masters out of a dump, the patch shown for a row and Play.
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <csignal>
#include <fstream>
#include <QTreeWidget>

#include "batch/dump.hpp"
#include "batch/paths.hpp"
#include "fm/family.hpp"
#include "presets/presets.hpp"
#include "worked_patch.hpp"
#include "gui_fixture.hpp"
#include "ui/preview_player.hpp"
#include "ui/win_options.hpp"

namespace tonecap::test {
namespace {

namespace fs = std::filesystem;

class MastersTable : public GuiTest {
protected:
  // one.vgm (GD3 titles) plays a soft and a loud capture of a, then b and
  // b's LFO variant; two.vgz plays c.
  MastersTable() {
    bVibrato.fms = uint8_t((b.fms + 1) & 7);
    one = dir.write("songs/one.vgm",
                    withGd3(vgmPlaying({soft(a), a, b, bVibrato}), {u"Green Hill", u"", u"Sonic", u""}));
    two = dir.write("songs/two.vgz", gzip(vgmPlaying({c})));
  }
  static FmPatch soft(FmPatch p) {
    for (unsigned s = 0; s < 4; ++s)
      if (traits(p.family).carriers(p) >> s & 1) p.op[s].tl = 126;
    return p;
  }
  QTreeWidgetItem* row(int i) const { return win.mastersView->topLevelItem(i); }
  QString cell(int i, int column) const { return row(i)->text(column); }

  FmPatch a = samplePatch(1), b = samplePatch(2), c = samplePatch(3), bVibrato = b;
  std::string one, two;
};

// A bank opened beside a log: its entries are rows with the log's masters,
// in run order, each with its file as the source, and Dump writes them.
TEST_F(MastersTable, EntriesOfInstrumentFilesAreRows) {
  const CapturedPatch x = captured(samplePatch(7)), y = captured(samplePatch(8));
  const std::vector<NamedPatch> named = {{&x, "Lead"}, {&y, "Bass"}};
  const std::string bank = dir.write("songs/voices.wopn", wopnBytes(named));
  open({two, bank});
  ASSERT_EQ(win.mastersView->topLevelItemCount(), 3);
  EXPECT_EQ(app.run.instrumentFiles.size(), 1u);
  EXPECT_EQ(app.run.instruments[1].patch, x.patch);
  EXPECT_EQ(app.run.instruments[2].fileId, 1u);
  DumpOptions dryRun;
  dryRun.dryRun = true;
  const DumpSummary dumped = dump(app.run.instruments, app.run.files, app.settings, dryRun);
  ASSERT_EQ(dumped.masters.size(), 3u);
  EXPECT_EQ(dumped.masters[2].source, bank);
}

TEST_F(MastersTable, RowsAreTheMastersOfTheRun) {
  open({dir.str() + "/songs"});

  // The dump's own selection, without writing anything.
  DumpOptions dryRun;
  dryRun.dryRun = true;
  const DumpSummary dumped = dump(app.run.instruments, app.run.files, app.settings, dryRun);
  ASSERT_EQ(win.mastersView->topLevelItemCount(), 3);
  ASSERT_EQ(dumped.masters.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const DumpedMaster& m = dumped.masters[size_t(i)];
    const FmPatch& patch = app.run.instruments.items()[m.index].patch;
    EXPECT_EQ(row(i)->checkState(Win::GroupColumn), Qt::Checked);
    EXPECT_EQ(cell(i, Win::GroupColumn), QString::number(m.group));
    EXPECT_EQ(cell(i, Win::ChipColumn), "YM2612");
    EXPECT_EQ(cell(i, Win::AlgColumn), QString::number(patch.alg));
    EXPECT_EQ(cell(i, Win::FbColumn), QString::number(patch.fb));
    EXPECT_EQ(cell(i, Win::LoudnessColumn), QString::number(m.loudness));
    EXPECT_EQ(cell(i, Win::SourceColumn), QString::fromStdString(std::string(baseName(m.source))));
    EXPECT_EQ(row(i)->toolTip(Win::SourceColumn), QString::fromStdString(m.source));
  }
  EXPECT_EQ(cell(0, Win::VariantsColumn), "2");  // soft and loud a
  EXPECT_EQ(cell(1, Win::VariantsColumn), "2");  // b and its LFO variant
  EXPECT_EQ(cell(2, Win::VariantsColumn), "1");
  EXPECT_EQ(cell(0, Win::TrackColumn), "Green Hill");
  EXPECT_EQ(cell(0, Win::GameColumn), "Sonic");
  EXPECT_EQ(cell(2, Win::TrackColumn), "");
  // What the rows are and what they were made from.
  EXPECT_EQ(win.statusLayout->countsLabel->text(), "2 files, 3 masters from 5 captured patches");

  // The extended comparison keeps the LFO variant apart, at once.
  win.winOptions->extendedComparisonCheck->setChecked(true);
  EXPECT_EQ(win.mastersView->topLevelItemCount(), 4);
  EXPECT_EQ(win.statusLayout->countsLabel->text(), "2 files, 4 masters from 5 captured patches");

  // A group of silent patches has no master, and the status says so.
  FmPatch silent = samplePatch(9);
  for (unsigned s = 0; s < 4; ++s) silent.op[s].tl = 127;
  const std::string quiet = dir.write("quiet.vgm", vgmPlaying({silent}));
  open({one, two, quiet});
  EXPECT_EQ(win.mastersView->topLevelItemCount(), 4);
  EXPECT_EQ(win.statusLayout->countsLabel->text(), "3 files, 4 masters from 6 captured patches; 1 group silent");
}

std::set<std::string> filesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST_F(MastersTable, UncheckedRowsAreLeftOutOfTheDump) {
  open({one, two});
  app.settings.formatFlags[GYB] = true;

  app.outputFolder = dir.str() + "/all";
  pressDump();
  app.outputFolder = dir.str() + "/some";
  row(0)->setCheckState(Win::GroupColumn, Qt::Unchecked);
  row(2)->setCheckState(Win::GroupColumn, Qt::Unchecked);
  EXPECT_EQ(win.statusLayout->countsLabel->text(), "2 files, 3 masters from 5 captured patches (1 checked)");
  EXPECT_EQ(win.excludedMasters(), (std::set<uint32_t>{win.masters()[0].index, win.masters()[2].index}));
  pressDump();

  std::set<std::string> kept;
  for (const std::string& name : filesIn(dir.path() / "all"))
    if (name.rfind("one_0.", 0) != 0 && name.rfind("two_2.", 0) != 0 && name.rfind("bank-", 0) != 0) kept.insert(name);
  std::set<std::string> written = filesIn(dir.path() / "some");
  EXPECT_EQ(std::erase_if(written, [](const std::string& n) { return n.rfind("bank-", 0) == 0; }), 1u);
  EXPECT_EQ(written, kept);
  EXPECT_EQ(kept.size(), 6u);  // one_1 in six formats
  EXPECT_NE(text().toStdString().find("OK: 2 unchecked instrument(s) left out\n"), std::string::npos);

  // A new run checks every row again.
  open({one, two});
  EXPECT_TRUE(win.excludedMasters().empty());
}

TEST_F(MastersTable, FirstHeardAndNotesColumnsShowWhereAndHowAMasterPlayed) {
  // Three patches: a at 1:05.3 on A4 and C6 (two key-ons), b at 0:02.0, c
  // at 0:00.0 on C4 three times.
  VgmBuilder v;
  auto note = [&v](uint8_t block, uint16_t fnum) {
    v.ym(0, 0xA4, static_cast<uint8_t>(block << 3 | fnum >> 8)).ym(0, 0xA0, static_cast<uint8_t>(fnum));
  };
  v.patch(0, c);
  note(4, 644);
  v.keyOn(0).keyOn(0).keyOn(0);
  for (int i = 0; i < 2; ++i) v.wait(44100);
  v.patch(0, b).keyOn(0);
  for (int i = 0; i < 63; ++i) v.wait(44100);
  v.wait(13230);
  v.patch(0, a);
  note(4, 1085);
  v.keyOn(0);
  note(6, 644);
  v.keyOn(0);
  open({dir.write("timed.vgm", v.end().build())});
  ASSERT_EQ(win.mastersView->topLevelItemCount(), 3);
  EXPECT_EQ(win.mastersView->headerItem()->text(Win::FirstHeardColumn), "First heard");
  EXPECT_EQ(win.mastersView->headerItem()->text(Win::NotesColumn), "Notes");
  EXPECT_EQ(cell(0, Win::FirstHeardColumn), "0:00.0");
  EXPECT_EQ(cell(0, Win::NotesColumn), "C4, 3 key-ons");
  EXPECT_EQ(cell(1, Win::FirstHeardColumn), "0:02.0");
  EXPECT_EQ(cell(1, Win::NotesColumn), "C4, 1 key-on");
  EXPECT_EQ(cell(2, Win::FirstHeardColumn), "1:05.3");
  EXPECT_EQ(cell(2, Win::NotesColumn), "A4-C6, 2 key-ons");
  // Sorted by time, not by text: 1:05.3 after 0:02.0 either way round.
  win.mastersView->sortByColumn(Win::FirstHeardColumn, Qt::DescendingOrder);
  EXPECT_EQ(cell(0, Win::FirstHeardColumn), "1:05.3");
  EXPECT_EQ(cell(2, Win::FirstHeardColumn), "0:00.0");
  win.mastersView->sortByColumn(Win::NotesColumn, Qt::AscendingOrder);
  EXPECT_EQ(cell(0, Win::NotesColumn), "C4, 1 key-on");
  EXPECT_EQ(cell(2, Win::NotesColumn), "A4-C6, 2 key-ons");
}

// At the window's first size the table shows every column up to Notes
// whole, labels and cells: with more rows than fit (a scroll bar), a second
// chip's master and one keyed on hundreds of times.
TEST_F(MastersTable, FirstSizeShowsFirstHeardAndNotesWhole) {
  VgmBuilder v;
  v.patch(0, a).ym(0, 0xA4, 4 << 3 | 644 >> 8).ym(0, 0xA0, 644 & 0xFF);
  for (int i = 0; i < 214; ++i) v.keyOn(0).wait(10).keyOff(0);
  v.ym(0, 0xA4, 6 << 3 | 644 >> 8).ym(0, 0xA0, 644 & 0xFF).keyOn(0);
  for (int i = 0; i < 70; ++i) v.wait(44100);
  for (unsigned seed = 200; seed < 240; ++seed) v.patch(1, samplePatch(seed)).keyOn(1).wait(10);
  for (const gen::RegWrite& w : gen::opnPatchWrites(0, b)) v.raw({uint8_t(0xA2 + w.port), w.reg, w.value});
  v.raw({0xA2, 0x28, 0xF0});
  const std::string many = dir.write("many.vgm", withGd3(v.end().build(), {u"Final Boss", u"", u"Sonic", u""}));
  win.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
  open({many});
  QCoreApplication::processEvents();
  ASSERT_EQ(cell(0, Win::NotesColumn), "C4-C6, 215 key-ons");
  ASSERT_EQ(cell(win.mastersView->topLevelItemCount() - 1, Win::ChipColumn), "YM2612 #2");
  ASSERT_TRUE(win.mastersView->verticalScrollBar()->isVisible());
  const QHeaderView* header = win.mastersView->header();
  const int visible = win.mastersView->viewport()->width();
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  const QAbstractItemView* cells = win.mastersView;
  for (int column = Win::GroupColumn; column <= Win::NotesColumn; ++column) {
    const QString label = win.mastersView->headerItem()->text(column);
    SCOPED_TRACE(label.toStdString());
    EXPECT_GE(header->sectionSize(column), cells->sizeHintForColumn(column));
    EXPECT_GE(header->sectionSize(column), header->fontMetrics().horizontalAdvance(label) + 2 * margin);
    EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), visible);
  }
  // The sorted column keeps room for its arrow, wherever it moves.
  EXPECT_GE(header->sectionSize(Win::GroupColumn), header->sectionSizeHint(Win::GroupColumn));
  win.mastersView->sortByColumn(Win::NotesColumn, Qt::AscendingOrder);
  EXPECT_GE(header->sectionSize(Win::NotesColumn), header->sectionSizeHint(Win::NotesColumn));
}

TEST_F(MastersTable, SelectedRowShowsItsPatchAndPlayTellsWhyNot) {
  EXPECT_FALSE(win.patchView->patch());
  EXPECT_FALSE(win.playButton->isEnabled());
  open({one, two});
  ASSERT_TRUE(win.patchView->patch());  // the first row, selected by the run
  EXPECT_EQ(win.patchView->patch()->patch, a);

  win.mastersView->setCurrentItem(row(2));
  ASSERT_TRUE(win.patchView->patch());
  EXPECT_EQ(win.patchView->patch()->patch, c);

  // Without an audio output Play is off and says why; Space does nothing.
  win.player->setAvailable(false);
  win.selectMaster(1);
  EXPECT_EQ(win.patchView->patch()->patch, b);
  EXPECT_FALSE(win.playButton->isEnabled());
  EXPECT_EQ(win.playButton->toolTip(), "No audio output device was found, so instruments cannot be played.");
  QTest::keyClick(&win, Qt::Key_Space);
  win.play();
  EXPECT_EQ(label(), "2 files ready for dumping");

  // With one, an OPN master can be played; the note is chosen in the box.
  win.player->setAvailable(true);
  win.selectMaster(0);
  EXPECT_TRUE(win.playButton->isEnabled());
  EXPECT_EQ(win.noteBox->currentText(), "C4");
  EXPECT_EQ(win.noteBox->currentData().toInt(), 60);
}

}  // namespace
}  // namespace tonecap::test

namespace tonecap::test {
namespace {

// A folder of `n` small logs, each with its own instrument.
std::string manySongs(const TempDir& dir, int n) {
  for (int i = 0; i < n; ++i) dir.write("many/song" + std::to_string(1000 + i) + ".vgm", vgmPlaying({samplePatch(unsigned(100 + i))}));
  return dir.str() + "/many/";
}

// Cancels the window's run at the first file it reports.
class CancelAtFirstFile final : public RunFrontend {
public:
  explicit CancelAtFirstFile(Win& win) : win_(win) {}
  void setTitle(std::string_view t) override { win_.setTitle(t); }
  void setProgress(unsigned p) override { win_.setProgress(p); }
  void setStatusText(std::string_view t) override { win_.setStatusText(t); }
  void showReadyFiles(const std::vector<std::string>& f) override { win_.showReadyFiles(f); }
  void setDumpEnabled(bool e) override { win_.setDumpEnabled(e); }
  void clearLog() override { win_.clearLog(); }
  void warnUnsupportedExtension(std::string_view, std::string_view) override {}
  void fileStarted(std::string_view, size_t) override { win_.cancel(); }

private:
  Win& win_;
};

// A log that plays one OPN patch on the YM2612 and one patch on the YM2151.
std::vector<uint8_t> opnAndOpm(const FmPatch& opn) {
  VgmBuilder b;
  b.patch(0, opn).keyOn(0).wait(10);
  //   0x20 con/fb (L/R on); per operator slot s (M1, M2, C1, C2) at +8s:
  //   0x40 dt1/mul  0x60 tl  0x80 ks/ar  0xA0 ame/d1r  0xC0 dt2/d2r  0xE0 d1l/rr
  auto opm = [&b](uint8_t reg, uint8_t value) { b.raw({0x54, reg, value}); };
  opm(0x20, 0xC0 | 5 << 3 | 4);
  for (uint8_t s = 0; s < 4; ++s) {
    opm(uint8_t(0x40 + 8 * s), 0x11);
    opm(uint8_t(0x60 + 8 * s), uint8_t(0x10 + s));
    opm(uint8_t(0x80 + 8 * s), 0x1F);
    opm(uint8_t(0xA0 + 8 * s), 0x05);
    opm(uint8_t(0xC0 + 8 * s), 0x43);
    opm(uint8_t(0xE0 + 8 * s), 0x27);
  }
  opm(0x08, 0x78);
  std::vector<uint8_t> v = b.wait(10).end().build();
  const uint32_t clock = 3579545;  // YM2151 clock at 0x30
  for (int i = 0; i < 4; ++i) v[0x30 + i] = uint8_t(clock >> 8 * i);
  return v;
}

TEST_F(MastersTable, OpmMastersAreListedAndPlayed) {
  const std::string both = dir.write("both.vgm", opnAndOpm(a));
  win.winOptions->chipChecks[choiceIndex(ChipType::YM2151)]->setChecked(true);
  open({both});
  ASSERT_EQ(win.mastersView->topLevelItemCount(), 2);
  EXPECT_EQ(cell(0, Win::ChipColumn), "YM2612");
  EXPECT_EQ(cell(1, Win::ChipColumn), "YM2151");
  EXPECT_EQ(cell(1, Win::GroupColumn), "0");  // OPM groups count on their own
  EXPECT_EQ(cell(1, Win::AlgColumn), "4");
  EXPECT_EQ(cell(1, Win::FbColumn), "5");

  win.player->setAvailable(true);
  win.selectMaster(1);
  ASSERT_TRUE(win.patchView->patch());
  EXPECT_EQ(win.patchView->patch()->patch.family, Family::OPM);
  EXPECT_TRUE(win.playButton->isEnabled());
  EXPECT_TRUE(win.playButton->toolTip().startsWith("Play one note of the instrument")) << win.playButton->toolTip().toStdString();

  // Without the YM2151 chosen the next dump writes, and the table lists, the OPN master only.
  win.winOptions->chipChecks[choiceIndex(ChipType::YM2151)]->setChecked(false);
  EXPECT_EQ(win.mastersView->topLevelItemCount(), 1);
}

// OPL and OPLL masters play on the OPL3 emulator: Play is on for both.
TEST_F(MastersTable, OplAndOpllMastersArePlayed) {
  VgmBuilder b;
  b.clocks({{0x10, 3579545}, {0x50, 3579545}});
  // YM3812: the carrier of channel 0 at tl 0, keyed on at block 4.
  b.raw({0x5A, 0x23, 0x21, 0x5A, 0x63, 0xF4, 0x5A, 0x83, 0x26, 0x5A, 0xA0, 0x44, 0x5A, 0xB0, 0x32}).wait(10);
  // YM2413: ROM voice 3 on channel 0.
  b.opll(0x30, 0x30).opll(0x10, 0xAC).opll(0x20, 0x16).wait(10);
  const std::string opl = dir.write("opl.vgm", b.end().build());
  for (ChipType chip : {ChipType::YM3812, ChipType::YM2413})
    win.winOptions->chipChecks[choiceIndex(chip)]->setChecked(true);
  open({opl});
  ASSERT_EQ(win.mastersView->topLevelItemCount(), 2);
  win.player->setAvailable(true);
  for (int m = 0; m < 2; ++m) {
    win.selectMaster(m);
    ASSERT_TRUE(win.patchView->patch());
    SCOPED_TRACE(std::string(familyName(win.patchView->patch()->patch.family)));
    EXPECT_TRUE(win.playButton->isEnabled());
    EXPECT_TRUE(win.playButton->toolTip().startsWith("Play one note of the instrument")) << win.playButton->toolTip().toStdString();
  }
}

using WorkerRuns = MastersTable;

TEST_F(WorkerRuns, CancelledRunLeavesThePreviousRunAsItWas) {
  open({one, two});
  const std::vector<std::string> files = app.run.files;
  const size_t instruments = app.run.instruments.size();
  const auto fileRows = rows();
  const QString title = win.windowTitle();
  row(1)->setCheckState(Win::GroupColumn, Qt::Unchecked);
  const std::set<uint32_t> excluded = win.excludedMasters();

  CancelAtFirstFile canceller(win);
  app.setFrontend(&canceller);
  win.openPaths({manySongs(dir, 200)});
  EXPECT_TRUE(win.busy());
  EXPECT_TRUE(win.statusLayout->cancelButton->isVisible());
  EXPECT_FALSE(win.openFileItem->isEnabled());
  ASSERT_TRUE(win.waitIdle());
  app.setFrontend(&win);

  EXPECT_EQ(label(), "Cancelled.");
  EXPECT_EQ(app.run.files, files);
  EXPECT_EQ(app.run.instruments.size(), instruments);
  EXPECT_EQ(rows(), fileRows);
  EXPECT_EQ(win.mastersView->topLevelItemCount(), 3);
  EXPECT_EQ(win.excludedMasters(), excluded);
  EXPECT_EQ(win.windowTitle(), title);
  EXPECT_TRUE(dumpEnabled());
  EXPECT_FALSE(win.statusLayout->cancelButton->isVisible());
  EXPECT_TRUE(win.openFileItem->isEnabled());
}

// A pack helper that starts its answer, then stalls: what a pack of any size
// looks like while its helper is at work. It leaves its process id in `pidFile`.
std::string stallingPackHelper(const TempDir& dir, const fs::path& pidFile) {
  const fs::path p = dir.path() / "stalling-unpack";
  std::ofstream(p) << "#!/bin/sh\necho $$ > '" << pidFile.string() << "'\nprintf 'TcUa\\002'\nexec sleep 60\n";
  fs::permissions(p, fs::perms::owner_all);
  return p.string();
}

// Waits until the helper has written its process id.
pid_t helperPid(const fs::path& pidFile) {
  QElapsedTimer timer;
  timer.start();
  pid_t pid = 0;
  while (timer.elapsed() < 10000) {
    std::ifstream in(pidFile);
    if (in >> pid && pid > 0) return pid;
    QTest::qWait(20);
  }
  return 0;
}

// Cancel and Quit during a pack stop the run at once, the helper killed; a
// cancelled run leaves the previous one as it was.
TEST_F(WorkerRuns, CancelAndQuitDuringASlowPackStopAtOnce) {
  open({one, two});
  const std::vector<std::string> files = app.run.files;
  const size_t instruments = app.run.instruments.size();
  const fs::path pidFile = dir.path() / "helper.pid";
  app.packHelper = stallingPackHelper(dir, pidFile);
  const std::string pack = dir.write("slow.zip", {'P', 'K'});

  win.openPaths({pack});
  const pid_t pid = helperPid(pidFile);
  ASSERT_GT(pid, 0);
  win.cancel();
  // The helper would keep the run for its 30 s idle time-out, were the
  // pack one step that Cancel waits for.
  ASSERT_TRUE(win.waitIdle(5000));
  EXPECT_EQ(label(), "Cancelled.");
  EXPECT_EQ(app.run.files, files);
  EXPECT_EQ(app.run.instruments.size(), instruments);
  EXPECT_NE(::kill(pid, 0), 0);  // killed and reaped

  // Quit (closing the window) likewise.
  fs::remove(pidFile);
  AppState other;
  other.packHelper = app.packHelper;
  auto closing = std::make_unique<Win>(other);
  closing->openPaths({pack});
  const pid_t second = helperPid(pidFile);
  ASSERT_GT(second, 0);
  QElapsedTimer timer;
  timer.start();
  closing->close();
  closing.reset();  // waits for the run
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_NE(::kill(second, 0), 0);
}

TEST(WorkerWindow, ClosesAtAnyMomentOfARun) {
  LogCapture quiet;
  TempDir dir;
  const std::string folder = manySongs(dir, 150);
  for (int wait : {0, 5, 50}) {
    SCOPED_TRACE(wait);
    AppState app;
    auto win = std::make_unique<Win>(app);
    win->openPaths({folder});
    QTest::qWait(wait);
    win->close();
    win.reset();  // stops the run after its file and waits for it
  }
  // A dump at work likewise.
  AppState app;
  auto win = std::make_unique<Win>(app);
  win->openPaths({folder});
  ASSERT_TRUE(win->waitIdle());
  win->statusLayout->dumpButton->click();
  EXPECT_TRUE(win->busy());
  win.reset();
}

}  // namespace
}  // namespace tonecap::test
