// The Preferences window: its boxes, built from the family table, the chip
// table and the format registry, the flags behind them, and their effect on
// the next dump.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>

#include "fm/family.hpp"
#include "gui_fixture.hpp"
#include "presets/format.hpp"
#include "ui/preferences_store.hpp"
#include "ui/win_options.hpp"

namespace tonecap::test {
namespace {

class Preferences : public GuiTest {
protected:
  Preferences() { win.preferencesItem->trigger(); }
  WinOptions& options = *win.winOptions;
  QCheckBox* box(Format f) { return options.formatChecks(f).front(); }
  QCheckBox* chipBox(ChipType c) { return options.chipChecks[choiceIndex(c)]; }
};

TEST_F(Preferences, ATabPerFamilyWithItsFormatsAndChips) {
  EXPECT_TRUE(options.isVisible());
  EXPECT_EQ(options.windowTitle(), "Preferences");
  EXPECT_EQ(options.size(), QSize(400, 340));
  EXPECT_EQ(options.frameGeometry().topLeft(), QPoint(128, 128));
  ASSERT_EQ(options.tabFrame->count(), static_cast<int>(kFamilyCount));
  EXPECT_EQ(options.tabFrame->currentIndex(), 0);
  const FormatFlags defaults = defaultFormatFlags();
  for (Family f : kFamilies) {
    SCOPED_TRACE(familyName(f).data());
    const int tab = static_cast<int>(f);
    EXPECT_EQ(options.tabFrame->tabText(tab).toStdString(), familyName(f));
    EXPECT_EQ(options.tabFrame->widget(tab), options.tab(f));
    EXPECT_EQ(options.formatsFrames[tab]->title(), "Output Formats");
    EXPECT_EQ(options.chipsFrames[tab]->title(), "Chips");
    // Every format of the family, labelled from the registry, in its order
    // down the column, checked as the defaults say; no other.
    const QCheckBox* above = nullptr;
    for (const FormatSpec& desc : formats()) {
      QCheckBox* b = options.formatCheck(desc.id, f);
      // Text dialects are chosen apart, not ticked per family.
      ASSERT_EQ(b != nullptr, desc.kind != FormatKind::Text && (desc.families & familyBit(f)) != 0) << desc.key;
      if (!b) continue;
      EXPECT_EQ(b->text().toStdString(), desc.label);
      EXPECT_EQ(b->isChecked(), defaults[desc.id]) << desc.key;
      EXPECT_TRUE(options.formatsFrames[tab]->isAncestorOf(b));
      if (above && b->x() == above->x() && options.tab(f)->isVisible()) {
        EXPECT_GT(b->y(), above->y()) << desc.key;
      }
      above = b;
    }
    // The family's chips from the chip table, every one checked: a first
    // folder gives the instruments of whatever chips its logs play.
    for (ChipType c : kChoices) {
      const bool here = familyOf(c) == f;
      EXPECT_EQ(options.chipsFrames[tab]->isAncestorOf(chipBox(c)), here) << chipName(c);
      if (!here) continue;
      EXPECT_EQ(chipBox(c)->text().toStdString(), chipName(c));
      EXPECT_TRUE(chipBox(c)->isChecked()) << chipName(c);
    }
  }
  EXPECT_FALSE(options.extendedComparisonCheck->isChecked());
  EXPECT_EQ(options.includeSubfoldersCheck->text(), "Include sub-folders");
  EXPECT_TRUE(options.includeSubfoldersCheck->isChecked());
  // The format frame holds the left half of the first page, the comparison
  // frame the right, the chips below it with the pair box.
  const QRect formatsFrame = options.formatsFrames[0]->geometry(), comparison = options.comparisonFrame->geometry();
  EXPECT_NEAR(formatsFrame.width(), comparison.width(), 1);
  EXPECT_LT(formatsFrame.right(), comparison.left());
  EXPECT_GT(options.chipsFrames[0]->y(), comparison.bottom());
  EXPECT_EQ(options.dualChipCheck->text(), "Second chip of a pair");
  EXPECT_TRUE(options.dualChipCheck->isChecked());
  EXPECT_EQ(app.settings.chips, ChipSelection::every());
  EXPECT_TRUE(options.chipsFrames[0]->isAncestorOf(options.dualChipCheck));
  // The OPN formats stand in two columns of at most seven: VGI .. GYB, then FUI, OPNI, WOPN, BTI.
  EXPECT_EQ(box(VGI)->x(), box(GYB)->x());
  EXPECT_GT(box(FUI)->x(), box(VGI)->x() + box(VGI)->width() / 2);
  EXPECT_TRUE(options.outputFolderEdit->text().isEmpty());
  EXPECT_EQ(options.restoreDefaultsButton->text(), "Restore Defaults");
}

TEST_F(Preferences, ChipBoxesWriteTheChipSelection) {
  options.tabFrame->setCurrentIndex(1);
  clickBox(chipBox(ChipType::YM2151));
  options.tabFrame->setCurrentIndex(0);
  clickBox(chipBox(ChipType::YM2612));
  clickBox(chipBox(ChipType::YM2203));
  clickBox(options.dualChipCheck);
  ChipSelection expected = ChipSelection::every();
  expected.set(ChipType::YM2612, false);
  expected.set(ChipType::YM2203, false);
  expected.set(ChipType::YM2151, false);
  expected.dual = false;
  EXPECT_EQ(app.settings.chips, expected);
  // Narrowed to the first YM2612 alone, as the first version captured.
  for (ChipType c : kChoices)
    if (c != ChipType::YM2203 && c != ChipType::YM2151) {
      options.tabFrame->setCurrentIndex(static_cast<int>(familyOf(c)));
      clickBox(chipBox(c));
    }
  EXPECT_EQ(app.settings.chips, ChipSelection{});
}

TEST_F(Preferences, OutputFolderTakesTheChosenFolderAndTheDumpWritesThere) {
  const std::string song = dir.write("song.vgm", vgmPlaying({samplePatch(1)}));
  folderAnswer = QString::fromStdString(dir.str() + "/out");
  QTest::mouseClick(options.outputFolderButton, Qt::LeftButton);
  EXPECT_EQ(folderDialogs, 1);
  EXPECT_EQ(folderBoxes, QStringList{"none"});  // no sub-folder box for where to write
  EXPECT_EQ(app.outputFolder, dir.str() + "/out");

  open({song});
  pressDump();
  EXPECT_EQ(label(), "Dumping complete.");
  EXPECT_TRUE(exists(dir.str() + "/out/song_0.tfi"));  // the folder is made when missing
  EXPECT_FALSE(exists(dir.str() + "/song_0.tfi"));

  // Emptied: beside the sources again.
  options.outputFolderEdit->clear();
  EXPECT_EQ(app.outputFolder, "");
  pressDump();
  EXPECT_TRUE(exists(dir.str() + "/song_0.tfi"));
}

// A store in the test's scratch folder: the user's own settings are never read or written.
struct Store {
  TempDir dir;
  QSettings settings{QString::fromStdString(dir.str() + "/tonecap.conf"), QSettings::IniFormat};
};

TEST_F(Preferences, ChangesAreKeptForTheNextStartUntilDefaultsAreRestored) {
  Store store;
  options.setStore(&store.settings);
  clickBox(box(GYB));
  clickBox(box(VGI));
  clickBox(options.extendedComparisonCheck);
  clickBox(chipBox(ChipType::YM2608));
  clickBox(options.dualChipCheck);
  clickBox(options.includeSubfoldersCheck);
  options.outputFolderEdit->setText("/srv/presets");
  clickBox(box(FUI));
  options.dmpVersionChoice->setCurrentIndex(1);
  options.textDialectChoice->setCurrentIndex(options.textDialectChoice->findData(QStringLiteral("fmp7")));
  options.bankPerChoice->setCurrentIndex(2);
  EXPECT_EQ(options.bankPerChoice->currentText(), "One bank per game");
  EXPECT_EQ(app.settings.bankPer, BankPer::Game);

  // The next start: a fresh application state loaded from the same store.
  Settings next;
  std::string nextFolder;
  loadPreferences(store.settings, next, nextFolder);
  EXPECT_EQ(next.formatFlags, app.settings.formatFlags);
  EXPECT_FALSE(next.formatFlags[VGI]);
  EXPECT_TRUE(next.formatFlags[GYB]);
  EXPECT_TRUE(next.extendedComparison);
  EXPECT_EQ(next.chips, app.settings.chips);
  EXPECT_FALSE(next.chips.chosen(ChipType::YM2608));
  EXPECT_TRUE(next.chips.chosen(ChipType::YM2612));
  EXPECT_FALSE(next.chips.dual);
  EXPECT_FALSE(next.includeSubfolders);
  EXPECT_EQ(nextFolder, "/srv/presets");
  EXPECT_TRUE(next.formatFlags[FUI]);
  EXPECT_EQ(next.dmpVersion, 11u);
  EXPECT_EQ(next.textDialect, "fmp7");
  EXPECT_EQ(next.bankPer, BankPer::Game);
  EXPECT_EQ(store.settings.value("banks/per").toString(), "game");
  // The keys a stored file has always used.
  EXPECT_TRUE(store.settings.value("formats/GYB").toBool());
  EXPECT_FALSE(store.settings.value("chips/YM2608").toBool());

  QTest::mouseClick(options.restoreDefaultsButton, Qt::LeftButton);
  const Settings defaults;
  for (const FormatSpec& desc : formats())
    for (QCheckBox* b : options.formatChecks(desc.id)) EXPECT_EQ(b->isChecked(), defaults.formatFlags[desc.id]);
  EXPECT_FALSE(options.extendedComparisonCheck->isChecked());
  EXPECT_TRUE(chipBox(ChipType::YM2608)->isChecked());
  EXPECT_TRUE(options.includeSubfoldersCheck->isChecked());
  EXPECT_TRUE(options.outputFolderEdit->text().isEmpty());
  EXPECT_EQ(app.settings.formatFlags, defaults.formatFlags);
  EXPECT_EQ(app.settings.chips, defaults.chips);
  EXPECT_EQ(app.outputFolder, "");
  Settings restored;
  restored.extendedComparison = true;  // overwritten by the stored value
  loadPreferences(store.settings, restored, nextFolder);
  EXPECT_EQ(restored.formatFlags, defaults.formatFlags);
  EXPECT_EQ(restored.dmpVersion, defaults.dmpVersion);
  EXPECT_EQ(options.dmpVersionChoice->currentText(), "v7");
  EXPECT_EQ(restored.textDialect, defaults.textDialect);
  EXPECT_EQ(options.textDialectChoice->currentData().toString().toStdString(), defaults.textDialect);
  EXPECT_EQ(restored.bankPer, BankPer::Run);
  EXPECT_EQ(options.bankPerChoice->currentText(), "One bank for the run");
  EXPECT_FALSE(restored.extendedComparison);
  EXPECT_EQ(restored.chips, defaults.chips);
  EXPECT_TRUE(restored.includeSubfolders);
  EXPECT_EQ(nextFolder, "");
}

TEST(PreferencesStore, FirstStartKeepsTheDefaults) {
  Store store;  // empty
  Settings settings;
  std::string folder;
  loadPreferences(store.settings, settings, folder);
  const Settings defaults;
  EXPECT_EQ(settings.formatFlags, defaults.formatFlags);
  EXPECT_EQ(settings.extendedComparison, defaults.extendedComparison);
  EXPECT_EQ(settings.chips, defaults.chips);
  EXPECT_TRUE(settings.includeSubfolders);
  EXPECT_EQ(folder, "");
}

TEST_F(Preferences, EveryBoxWritesItsFlagAtOnceAndItsTwinsFollow) {
  for (const FormatSpec& desc : formats()) {
    for (QCheckBox* b : options.formatChecks(desc.id)) {
      SCOPED_TRACE(desc.key.data());
      const FormatFlags before = app.settings.formatFlags;
      clickBox(b);
      FormatFlags expected = before;
      expected[desc.id] = !expected[desc.id];
      EXPECT_EQ(app.settings.formatFlags, expected);
      // The format's boxes on the other tabs show the same flag.
      for (QCheckBox* twin : options.formatChecks(desc.id)) EXPECT_EQ(twin->isChecked(), expected[desc.id]);
    }
  }
  clickBox(options.extendedComparisonCheck);
  EXPECT_TRUE(app.settings.extendedComparison);
  clickBox(options.extendedComparisonCheck);
  EXPECT_FALSE(app.settings.extendedComparison);

  // Closed and opened again: the boxes as they were left, on the tab last shown.
  const FormatFlags left = app.settings.formatFlags;
  options.tabFrame->setCurrentIndex(1);
  options.close();
  EXPECT_FALSE(options.isVisible());
  win.preferencesItem->trigger();
  EXPECT_TRUE(options.isVisible());
  EXPECT_EQ(options.tabFrame->currentIndex(), 1);
  for (const FormatSpec& desc : formats())
    if (desc.kind != FormatKind::Text) {
      EXPECT_EQ(box(desc.id)->isChecked(), left[desc.id]) << desc.key;
    }
}

TEST(PreferencesBuilt, BoxesTakeTheFlagsAsTheyStand) {
  AppState other;
  other.settings.formatFlags = {false, true, false, true, false, true, true, true};
  other.settings.extendedComparison = true;
  other.settings.chips.set(ChipType::YM2151, true);
  other.outputFolder = "/somewhere";
  Dialogs none;
  WinOptions built(other.settings, other.outputFolder, none);
  for (const FormatSpec& desc : formats())
    for (QCheckBox* b : built.formatChecks(desc.id))
      EXPECT_EQ(b->isChecked(), other.settings.formatFlags[desc.id]) << desc.key;
  EXPECT_TRUE(built.extendedComparisonCheck->isChecked());
  EXPECT_TRUE(built.chipChecks[choiceIndex(ChipType::YM2151)]->isChecked());
  EXPECT_EQ(built.outputFolderEdit->text(), "/somewhere");
  // Loading the boxes stored nothing back.
  EXPECT_EQ(other.settings.formatFlags, (FormatFlags{false, true, false, true, false, true, true, true}));
}

TEST_F(Preferences, FormatSwitchedOffIsLeftOutOfTheNextDump) {
  const std::string song = dir.write("song.vgm", vgmPlaying({samplePatch(1)}));
  open({song});
  clickBox(box(VGI));
  pressDump();
  EXPECT_EQ(label(), "Dumping complete.");
  EXPECT_FALSE(exists(dir.str() + "/song_0.vgi"));
  EXPECT_TRUE(exists(dir.str() + "/song_0.tfi"));

  // Back on without closing the window: the next dump writes it again.
  clickBox(box(VGI));
  pressDump();
  EXPECT_TRUE(exists(dir.str() + "/song_0.vgi"));
}

TEST_F(Preferences, ExtendedComparisonKeepsLfoVariantsApart) {
  FmPatch plain = samplePatch(4);
  plain.ams = 0, plain.fms = 0;
  FmPatch vibrato = plain;
  vibrato.fms = 3;
  const std::string song = dir.write("song.vgm", vgmPlaying({plain, vibrato}));
  open({song});

  pressDump();
  EXPECT_TRUE(exists(dir.str() + "/song_0.tfi"));
  EXPECT_FALSE(exists(dir.str() + "/song_1.tfi"));

  clickBox(options.extendedComparisonCheck);
  pressDump();
  EXPECT_TRUE(exists(dir.str() + "/song_1.tfi"));
  EXPECT_NE(text().toStdString().find("OK: 2 OPN instrument(s) were found"), std::string::npos);
}

TEST_F(Preferences, DmpVersionBesideTheDmpBox) {
  QComboBox* choice = options.dmpVersionChoice;
  EXPECT_EQ(choice->currentText(), "v7");
  EXPECT_EQ(app.settings.dmpVersion, 7u);
  EXPECT_NEAR(choice->geometry().center().y(), box(DMP)->geometry().center().y(), 4);
  EXPECT_GT(choice->x(), box(DMP)->x());
  choice->setCurrentIndex(1);
  EXPECT_EQ(app.settings.dmpVersion, 11u);
  choice->setCurrentIndex(0);
  EXPECT_EQ(app.settings.dmpVersion, 7u);
}

}  // namespace
}  // namespace tonecap::test
