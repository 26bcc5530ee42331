// The main window: start state, input runs from every source, drops, the
// Dump button and what it reports.
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>
#include <memory>

#include "gui_fixture.hpp"
#include "packs/pack_builder.hpp"
#include "tools/log_writer.hpp"
#include "ui/win_options.hpp"

namespace tonecap::test {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QStringList actionTexts(const QMenu* menu) {
  QStringList texts;
  for (const QAction* a : menu->actions()) texts << a->text();
  return texts;
}

using WinStart = GuiTest;

TEST_F(WinStart, ShowsNothingProcessed) {
  EXPECT_EQ(win.windowTitle(), "Tonecap");
  EXPECT_EQ(label(), "Ready.");
  EXPECT_EQ(progress(), 0);
  EXPECT_EQ(win.statusLayout->progressBar->minimum(), 0);
  EXPECT_EQ(win.statusLayout->progressBar->maximum(), 100);
  EXPECT_FALSE(win.statusLayout->progressBar->isTextVisible());
  EXPECT_EQ(win.statusLayout->dumpButton->text(), "Dump");
  EXPECT_FALSE(dumpEnabled());
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(win.listView->headerItem()->text(0), "Status");
  EXPECT_EQ(win.listView->headerItem()->text(1), "File");
  EXPECT_EQ(win.listView->headerItem()->text(2), "Folder");
  EXPECT_FALSE(win.listView->isHeaderHidden());
  EXPECT_TRUE(text().isEmpty());
  EXPECT_FALSE(win.textEdit->isReadOnly());
  EXPECT_FALSE(win.winOptions->isVisible());

  QStringList menus;
  for (const QAction* a : win.menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, QStringList({"File", "Edit", "Tools", "Help"}));
  EXPECT_EQ(actionTexts(win.fileMenu), QStringList({"Open File", "Open Folder", "Quit"}));
  EXPECT_EQ(actionTexts(win.editMenu), QStringList({"Copy as mml2vgm", "Copy As"}));
  EXPECT_EQ(actionTexts(win.toolsMenu), QStringList({"Preferences..."}));
  EXPECT_EQ(actionTexts(win.helpMenu), QStringList({"About..."}));
  EXPECT_TRUE(log.text.empty());
}

TEST_F(WinStart, GeometryAndLayoutHoldWhenResized) {
  win.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
  EXPECT_EQ(win.frameGeometry().topLeft(), QPoint(32, 32));
  EXPECT_EQ(win.centralWidget()->size(), QSize(1080, 640));

  auto inWindow = [this](QWidget* w) { return QRect(w->mapTo(win.centralWidget(), QPoint(0, 0)), w->size()); };
  for (QSize size : {QSize(960, 640 + win.menuBar()->height()), QSize(1401, 900), QSize(640, 480)}) {
    SCOPED_TRACE(size.width());
    win.resize(size);
    QCoreApplication::processEvents();
    // Masters and files on the left, patch and log on the right: equal halves, 5 pixels apart.
    const QRect left = inWindow(win.leftSplitter), right = inWindow(win.rightSplitter);
    EXPECT_NEAR(left.width(), right.width(), 1);
    EXPECT_EQ(right.left() - left.right() - 1, 5);
    EXPECT_EQ(left.left(), 5);
    EXPECT_LT(inWindow(win.mastersView).bottom(), inWindow(win.listView).top());
    EXPECT_LT(inWindow(win.patchView).bottom(), inWindow(win.textEdit).top());
    EXPECT_EQ(win.statusLayout->progressBar->size(), QSize(100, 12));
    // The status row stays at the bottom, 5 pixels from the edge.
    const QRect button = win.statusLayout->dumpButton->geometry();
    EXPECT_EQ(win.centralWidget()->height() - button.bottom() - 1, 5 + 2);
    EXPECT_EQ(button.right(), win.centralWidget()->width() - 1 - 5 - 2);
  }
}

TEST(WinInputs, KeepsArgumentsNamingExistingEntriesInOrder) {
  TempDir dir;
  const std::string file = dir.write("song.txt", {1});
  const std::string dashed = dir.write("-platform", {1});
  const std::string backslashed = dir.write("a\\b.vgm", {1});
  const std::string longName = dir.write(std::string(200, 'x') + "/" + std::string(200, 'y') + ".vgm", {1});
  const std::string folder = dir.str();
  const std::string missing = dir.str() + "/missing.vgm";
  EXPECT_EQ(selectInputs({file, missing, folder, "-platform", dashed, "--help", backslashed, longName}),
            (std::vector<std::string>{file, folder, dashed, backslashed, longName}));
  EXPECT_TRUE(selectInputs({missing, "-v", ""}).empty());
}

using WinRun = GuiTest;

TEST_F(WinRun, OpenPathsShowsTheRun) {
  const std::string a = dir.write("a.vgm", vgmPlaying({samplePatch(1)}));
  const std::string b = dir.write("b.vgz", gzip(vgmPlaying({samplePatch(2)})));
  win.textEdit->setPlainText("left from before");
  win.hide();
  QSignalSpy progressSteps(win.statusLayout->progressBar, &QProgressBar::valueChanged);

  open({a, b});

  EXPECT_TRUE(win.isVisible());
  EXPECT_EQ(win.windowTitle(), "Handling 2 file(s) - Tonecap");
  ASSERT_EQ(progressSteps.count(), 2);
  EXPECT_EQ(progressSteps[0][0].toInt(), 50);
  EXPECT_EQ(progressSteps[1][0].toInt(), 100);
  EXPECT_EQ(label(), "2 files ready for dumping");
  using Rows = std::vector<std::array<QString, 3>>;
  const QString folder = q(dir.str() + "/");
  EXPECT_EQ(rows(), (Rows{{"Ready", "a.vgm", folder}, {"Ready", "b.vgz", folder}}));
  EXPECT_EQ(win.listView->topLevelItem(1)->toolTip(1), q(b));
  EXPECT_TRUE(dumpEnabled());
  EXPECT_TRUE(text().isEmpty());
  EXPECT_EQ(app.run.files, (std::vector<std::string>{a, b}));
  EXPECT_EQ(app.run.instruments.size(), 2u);
  // The file names fit; a long folder is cut in its middle, not at the end.
  EXPECT_GE(win.listView->columnWidth(1), win.listView->fontMetrics().horizontalAdvance("b.vgz"));
  EXPECT_EQ(win.listView->textElideMode(), Qt::ElideMiddle);

  // A second run over one file replaces the rows.
  open({b});
  EXPECT_EQ(win.windowTitle(), "Handling 1 file(s) - Tonecap");
  EXPECT_EQ(label(), "1 file ready for dumping");
  EXPECT_EQ(rows(), (Rows{{"Ready", "b.vgz", folder}}));
}

// A file whose key-ons go to chips the run does not capture says so in its
// row, with the Preferences boxes that capture them.
TEST_F(WinRun, RowNamesTheChipsLeftOut) {
  const std::string opna = dir.write(
      "pc98.s98",
      gen::S98Builder(3).device(gen::s98::kOpna, 7987200).patch(0, 0, samplePatch(1)).keyOn(0, 0).end().build());
  const std::string dual = dir.write("dual.vgm", VgmBuilder().raw({0xA2, 0x28, 0xF0}).end().build());
  const std::string plain = dir.write("plain.vgm", vgmPlaying({samplePatch(2)}));
  // Every chip is captured by default: narrowed to the first YM2612.
  app.settings.chips = ChipSelection{};
  open({opna, dual, plain});
  using Rows = std::vector<std::array<QString, 3>>;
  const QString folder = q(dir.str() + "/");
  EXPECT_EQ(rows(), (Rows{{"Ready (YM2608 not captured)", "pc98.s98", folder},
                          {"Ready (second YM2612 not captured)", "dual.vgm", folder},
                          {"Ready", "plain.vgm", folder}}));
  EXPECT_EQ(win.listView->topLevelItem(0)->toolTip(1),
            "This file holds YM2608 key-ons, which this run does not capture. Check \"YM2608\" under Chips in the "
            "Preferences to capture them.");
  EXPECT_EQ(win.listView->topLevelItem(1)->toolTip(0),
            "This file holds second YM2612 key-ons, which this run does not capture. Check \"Second chip of a "
            "pair\" under Chips in the Preferences to capture them.");

  // A later run forgets them.
  open({plain});
  EXPECT_EQ(rows(), (Rows{{"Ready", "plain.vgm", folder}}));
}

TEST_F(WinRun, UnsupportedExtensionWarnsAndLeavesDumpOff) {
  const std::string notes = dir.write("song.txt", vgmPlaying({samplePatch(1)}));
  open({notes});
  EXPECT_EQ(warnings, (std::vector<Message>{{"Tonecap", "File \"song.txt\" does not have a supported extension!"}}));
  EXPECT_EQ(label(), "No supported files found.");
  EXPECT_EQ(win.windowTitle(), "Handling 0 file(s) - Tonecap");
  EXPECT_FALSE(dumpEnabled());
  EXPECT_TRUE(rows().empty());
}

// Several unsupported items make one warning, not one box each.
TEST_F(WinRun, UnsupportedItemsAreToldInOneBox) {
  const std::string song = dir.write("song.vgm", vgmPlaying({samplePatch(1)}));
  std::vector<std::string> paths = {song};
  for (const char* name : {"a.txt", "b.mid", "c.vgx"}) paths.push_back(dir.write(name, {1}));
  open(paths);
  EXPECT_EQ(warnings, (std::vector<Message>{{"Tonecap", "3 items were left out:\n"
                                                        "File \"a.txt\" does not have a supported extension!\n"
                                                        "File \"b.mid\" does not have a supported extension!\n"
                                                        "File \"c.vgx\" does not have a supported extension!"}}));
  EXPECT_EQ(app.run.files, std::vector<std::string>{song});
  EXPECT_TRUE(dumpEnabled());

  // The next run starts with none.
  warnings.clear();
  open({song});
  EXPECT_TRUE(warnings.empty());
}

TEST(WinWarningBox, IsApplicationModalWithOneOkButton) {
  std::unique_ptr<QMessageBox> box(makeWarningBox("Tonecap", "File \"x\" does not have a supported extension!"));
  EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(box->icon(), QMessageBox::Warning);
  EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
  EXPECT_EQ(box->windowTitle(), "Tonecap");
  EXPECT_EQ(box->parentWidget(), nullptr);
}

TEST_F(WinRun, OpenFileHandsOnTheChosenFile) {
  const std::string a = dir.write("a.vgm", vgmPlaying({samplePatch(1)}));
  win.openFileItem->trigger();  // cancelled
  EXPECT_TRUE(win.waitIdle());
  EXPECT_EQ(fileDialogs, 1);
  ASSERT_EQ(fileFilters.size(), 3);
  EXPECT_EQ(fileFilters[0], "VGM, S98 and GYM Files and packs of them (*.vgm, *.vgz, *.s98, *.gym, *.zip, "
                            "*.7z, *.tar, *.tar.gz)");
  EXPECT_EQ(fileFilters[2], "All files (*)");
  // The instrument files: every extension of the reader table, in any letter case.
  EXPECT_TRUE(fileFilters[1].startsWith("Instrument files and banks (*.vgi, *.tfi, "));
  EXPECT_TRUE(withMatchPatterns(fileFilters[1]).contains(" *.[wW][oO][pP][lL] "))
      << withMatchPatterns(fileFilters[1]).toStdString();
  // The real dialog matches S98, GYM and pack names in any letter case.
  EXPECT_EQ(withMatchPatterns(fileFilters.front()),
            fileFilters.front() + " (*.vgm *.vgz *.[sS]98 *.[gG][yY][mM] *.[zZ][iI][pP] *.7[zZ] *.[tT][aA][rR] "
                                  "*.[tT][aA][rR].[gG][zZ])");
  EXPECT_EQ(label(), "Ready.");
  EXPECT_TRUE(log.text.empty());

  fileAnswer = q(a);
  win.openFileItem->trigger();
  EXPECT_TRUE(win.waitIdle());
  EXPECT_EQ(app.run.files, (std::vector<std::string>{a}));
  EXPECT_EQ(label(), "1 file ready for dumping");
}

TEST_F(WinRun, OpenFolderHandsOnThePathEndingInSlash) {
  dir.write("music/a.vgm", vgmPlaying({samplePatch(1)}));
  dir.write("music/b.vgz", gzip(vgmPlaying({samplePatch(2)})));
  subfolderAnswer = false;  // the dialog's box unchecked: the top level only
  win.openFolderItem->trigger();  // cancelled
  EXPECT_TRUE(win.waitIdle());
  EXPECT_EQ(folderDialogs, 1);
  EXPECT_EQ(label(), "Ready.");

  folderAnswer = q(dir.str() + "/music");  // as the chooser returns it
  StatusRecorder recorder(win);
  app.setFrontend(&recorder);
  win.openFolderItem->trigger();
  EXPECT_TRUE(win.waitIdle());
  const std::string folder = dir.str() + "/music/";
  EXPECT_EQ(recorder.texts.front(), "Processed " + folder);
  EXPECT_EQ(app.run.files, (std::vector<std::string>{folder + "a.vgm", folder + "b.vgz"}));
  EXPECT_EQ(label(), "2 files ready for dumping");
  EXPECT_NE(log.text.find("OK: Processing '" + folder + "a.vgm' ("), std::string::npos);
}

// Sub-folders are searched unless the user says not to, in the Open Folder
// dialog or in the Preferences: the same choice, and a drop follows it too.
TEST_F(WinRun, SubFoldersAreIncludedUnlessSwitchedOff) {
  const std::string top = dir.write("music/top.vgm", vgmPlaying({samplePatch(1)}));
  const std::string inner = dir.write("music/sub/deeper/inner.vgm", vgmPlaying({samplePatch(2)}));
  const std::string folder = dir.str() + "/music/";
  EXPECT_TRUE(win.winOptions->includeSubfoldersCheck->isChecked());

  folderAnswer = q(dir.str() + "/music");
  win.openFolderItem->trigger();
  EXPECT_TRUE(win.waitIdle());
  EXPECT_EQ(folderBoxes, QStringList{"1"});  // the box shows the preference
  EXPECT_EQ(app.run.files, (std::vector<std::string>{inner, top}));

  subfolderAnswer = false;
  win.openFolderItem->trigger();
  EXPECT_TRUE(win.waitIdle());
  EXPECT_EQ(app.run.files, std::vector<std::string>{top});
  EXPECT_FALSE(app.settings.includeSubfolders);
  EXPECT_FALSE(win.winOptions->includeSubfoldersCheck->isChecked());

  // A dropped folder follows the same choice.
  open({folder});
  EXPECT_EQ(app.run.files, std::vector<std::string>{top});
  clickBox(win.winOptions->includeSubfoldersCheck);
  EXPECT_TRUE(app.settings.includeSubfolders);
  open({folder});
  EXPECT_EQ(app.run.files, (std::vector<std::string>{inner, top}));
}

// A drag that enters the window and is dropped there; false when the window
// refused it on entry (nothing dropped then).
bool drop(Win& win, const QList<QUrl>& urls, bool withUrls = true) {
  QMimeData mime;
  if (withUrls) mime.setUrls(urls);
  else mime.setText("not a file");
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&win, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent event(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&win, &event);
  return true;
}

TEST_F(WinRun, DropHandsOnEveryItemInOrder) {
  const std::string b = dir.write("b.vgm", vgmPlaying({samplePatch(1)}));
  dir.write("folder/x.vgm", vgmPlaying({samplePatch(2)}));
  const std::string a = dir.write("a.vgz", gzip(vgmPlaying({samplePatch(3)})));

  StatusRecorder recorder(win);
  app.setFrontend(&recorder);
  ASSERT_TRUE(drop(win, {QUrl::fromLocalFile(q(b)), QUrl::fromLocalFile(q(dir.str() + "/folder")), QUrl("https://example.org/c.vgm"),
             QUrl::fromLocalFile(q(a))}));
  EXPECT_TRUE(win.waitIdle());

  EXPECT_EQ(recorder.texts, (std::vector<std::string>{"Processed " + b, "Processed " + dir.str() + "/folder/",
                                                     "Processed " + a, "3 files ready for dumping"}));
  EXPECT_EQ(app.run.files, (std::vector<std::string>{b, dir.str() + "/folder/x.vgm", a}));
  EXPECT_EQ(label(), "3 files ready for dumping");
  EXPECT_EQ(win.windowTitle(), "Handling 3 file(s) - Tonecap");
  EXPECT_TRUE(informations.empty());
}

TEST_F(WinRun, EmptyDropSaysSoAndChangesNothing) {
  // A drag that carries no URLs at all (text) is not taken.
  EXPECT_FALSE(drop(win, {}, false));
  EXPECT_TRUE(informations.empty());

  const struct {
    const char* what;
    QList<QUrl> urls;
  } cases[] = {
      {"an empty URL list", {}},
      {"only a remote URL", {QUrl("https://example.org/song.vgm")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    informations.clear();
    ASSERT_TRUE(drop(win, c.urls));
    EXPECT_TRUE(win.waitIdle());
    EXPECT_EQ(informations, (std::vector<Message>{{"Drop failed - Tonecap", "Couldn't open!"}}));
    EXPECT_EQ(label(), "Ready.");
    EXPECT_EQ(win.windowTitle(), "Tonecap");
    EXPECT_TRUE(app.run.files.empty());
  }
  EXPECT_TRUE(log.text.empty());
}

TEST(WinDrop, FolderPathsEndInSlash) {
  TempDir dir;
  const std::string file = dir.write("a.vgm", {1});
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(q(dir.str())), QUrl::fromLocalFile(q(file)), QUrl::fromLocalFile(q(dir.str() + "/"))});
  EXPECT_EQ(droppedPaths(mime), (std::vector<std::string>{dir.str() + "/", file, dir.str() + "/"}));
}

using WinDump = GuiTest;

TEST_F(WinDump, WithoutReadyFilesFails) {
  win.textEdit->setPlainText("kept");
  win.statusLayout->dumpButton->setEnabled(true);  // the button only checks the run's file list
  pressDump();
  EXPECT_EQ(label(), "Dumping failed.");
  EXPECT_EQ(text(), "kept");
  EXPECT_TRUE(log.text.empty());
}

TEST_F(WinDump, WritesBesideTheSourceAndShowsTheLog) {
  const std::string song = dir.write("song.vgm", vgmPlaying({samplePatch(1)}));
  open({song});
  const size_t before = log.text.size();

  pressDump();

  EXPECT_EQ(label(), "Dumping complete.");
  const std::string dumpLog = log.text.substr(before);
  EXPECT_EQ(text().toStdString(), dumpLog);
  EXPECT_NE(dumpLog.find("OK: 1 OPN instrument(s) were found\n"), std::string::npos);
  EXPECT_NE(dumpLog.find("OK: Added '" + dir.str() + "/song_0' to bank\n"), std::string::npos);
  for (const char* ext : {".vgi", ".tfi", ".tyi", ".eif", ".dmp", ".y12"}) EXPECT_TRUE(exists(dir.str() + "/song_0" + ext)) << ext;
  EXPECT_TRUE(dumpEnabled());
  EXPECT_EQ(rows().size(), 1u);

  // Again: the same files once more.
  std::filesystem::remove(dir.str() + "/song_0.vgi");
  pressDump();
  EXPECT_EQ(label(), "Dumping complete.");
  EXPECT_TRUE(exists(dir.str() + "/song_0.vgi"));
}

// A pack's members are rows of their own, named in the pack; their presets
// go into the pack's folder, and the banks per game are named from the
// members' titles.
TEST_F(WinDump, PackMembersAreRowsAndTheirPresetsGoBesideThePack) {
  const std::string pack = dir.write(
      "music/Game.zip", makePack(PackKind::Zip, {{"disc/one.vgm", withGd3(vgmPlaying({samplePatch(1)}),
                                                                          {u"Title", u"", u"The Game"})},
                                                 {"notes.txt", {'h', 'i'}}}));
  app.settings.bankPer = BankPer::Game;
  app.settings.formatFlags[WOPN] = true;
  open({pack});
  using Rows = std::vector<std::array<QString, 3>>;
  EXPECT_EQ(rows(), (Rows{{"Ready", "one.vgm", q(pack + "/disc/")}}));
  EXPECT_EQ(app.run.files, std::vector<std::string>{pack + "/disc/one.vgm"});

  pressDump();
  EXPECT_EQ(label(), "Dumping complete.");
  for (const char* ext : {".vgi", ".tfi", ".tyi", ".eif", ".dmp", ".y12"})
    EXPECT_TRUE(exists(dir.str() + "/music/Game/one_0" + ext)) << ext;
  EXPECT_TRUE(exists(dir.str() + "/music/Game/The Game.wopn"));
  EXPECT_NE(text().toStdString().find("OK: Saved bank '" + dir.str() + "/music/Game/The Game.wopn' (1 instrument(s))"),
            std::string::npos)
      << text().toStdString();
}

TEST_F(WinDump, FailedWritesAreToldInTheWindow) {
  const std::string song = dir.write("gone/song.vgm", vgmPlaying({samplePatch(1), samplePatch(2)}));
  open({song});
  std::filesystem::remove_all(dir.path() / "gone");  // nowhere left to write

  pressDump();

  EXPECT_EQ(label(), "Dumping complete, with errors.");
  const std::string shown = text().toStdString();
  EXPECT_NE(shown.find("ERR: Can't save file '" + dir.str() + "/gone/song_0'\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("ERR: Can't save file '" + dir.str() + "/gone/song_1'\n"), std::string::npos) << shown;
  // Why, and in which format, follows the log.
  EXPECT_NE(shown.find("\nFiles not written:\n" + dir.str() + "/gone/song_0.vgi: VGI file not written: No such file or "
                       "directory\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("OK: 2 OPN instrument(s) were found\n"), std::string::npos);
}

TEST_F(WinDump, ReadOnlyFolderIsToldInTheWindow) {
  const std::string song = dir.write("ro/song.vgm", vgmPlaying({samplePatch(1)}));
  open({song});
  if (!makeReadOnly(dir.path() / "ro")) GTEST_SKIP() << "no way to make a folder read-only here";

  pressDump();

  EXPECT_EQ(label(), "Dumping complete, with errors.");
  EXPECT_NE(text().toStdString().find("ERR: Can't save file '" + dir.str() + "/ro/song_0'\n"), std::string::npos);
  EXPECT_FALSE(exists(dir.str() + "/ro/song_0.vgi"));
}

}  // namespace
}  // namespace tonecap::test
