// Instruments as text in the window: Ctrl+C and Edit > Copy As put the
// checked masters on the clipboard; the text panel shows the selected one;
// the user's dialects join the built-in ones.
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>

#include "gui_fixture.hpp"
#include "presets/text.hpp"
#include "ui/text_panel.hpp"
#include "ui/win_options.hpp"

namespace tonecap::test {
namespace {

class TextCopy : public GuiTest {
protected:
  TextCopy() {
    // Three instruments, no SSG-EG (which PMD cannot hold).
    for (FmPatch* p : {&a, &b, &c})
      for (FmOperator& o : p->op) o.ssg_eg = 0;
    dir.write("song.vgm", vgmPlaying({a, b, c}));
    open({dir.str() + "/song.vgm"});
    QGuiApplication::clipboard()->clear();
  }
  QTreeWidgetItem* row(int i) const { return win.mastersView->topLevelItem(i); }
  // The text a dialect gives the masters of table rows `rows`, in order.
  std::string expected(const std::string& key, std::initializer_list<int> rows) {
    std::vector<TextEntry> entries;
    for (int i : rows) {
      const MasterRow& m = win.masters()[row(i)->data(Win::GroupColumn, Qt::UserRole).toULongLong()];
      entries.push_back({&m.master, "song", m.group, ""});
    }
    return dialectText(*findDialect(win.dialects(), key), entries).text;
  }
  QString clipboard() const { return QGuiApplication::clipboard()->text(); }

  FmPatch a = samplePatch(1), b = samplePatch(2), c = samplePatch(3);
};

TEST_F(TextCopy, CtrlCPutsTheCheckedRowsOnTheClipboard) {
  ASSERT_EQ(win.mastersView->topLevelItemCount(), 3);
  row(1)->setCheckState(Win::GroupColumn, Qt::Unchecked);
  EXPECT_EQ(win.copyItem->text(), "Copy as mml2vgm");  // the default
  // PMD chosen in the Preferences.
  win.winOptions->textDialectChoice->setCurrentIndex(win.winOptions->textDialectChoice->findData(QStringLiteral("pmd")));
  EXPECT_EQ(app.settings.textDialect, "pmd");
  EXPECT_EQ(win.copyItem->text(), "Copy as PMD");

  win.mastersView->setFocus();
  QTest::keyClick(win.mastersView, Qt::Key_C, Qt::ControlModifier);
  const std::string text = expected("pmd", {0, 2});
  EXPECT_EQ(clipboard().toStdString(), text);
  EXPECT_NE(text.find("@001 "), std::string::npos);
  EXPECT_NE(text.find("@002 "), std::string::npos);
  EXPECT_EQ(text.find("@003 "), std::string::npos);
  EXPECT_EQ(label(), "Copied 2 instruments as PMD text.");

  // Nothing checked: the selected row.
  for (int i = 0; i < 3; ++i) row(i)->setCheckState(Win::GroupColumn, Qt::Unchecked);
  win.selectMaster(1);
  QTest::keyClick(win.mastersView, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard().toStdString(), expected("pmd", {1}));

  // In a text box Ctrl+C copies the box's selection, not the masters.
  win.textPanel->text->setFocus();
  win.textPanel->text->selectAll();
  QTest::keyClick(win.textPanel->text, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard(), win.textPanel->text->toPlainText());
  win.textEdit->setPlainText(QStringLiteral("a log line"));
  win.textEdit->setFocus();
  win.textEdit->selectAll();
  QTest::keyClick(win.textEdit, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard(), "a log line");
}

TEST_F(TextCopy, CopyAsOffersEveryDialectAndNamesWhatIsLeftOut) {
  const QList<QAction*> items = win.copyAsMenu->actions();
  ASSERT_EQ(static_cast<size_t>(items.size()), win.dialects().size());
  EXPECT_EQ(items.front()->text(), "PMD");
  // VOPM numbers from 1: every checked master, in table order.
  for (QAction* item : items)
    if (item->text() == "VOPM") item->trigger();
  EXPECT_EQ(clipboard().toStdString(), expected("vopm", {0, 1, 2}));

  // An OPN master with SSG-EG in MXDRV: left out, and said so.
  FmPatch ssg = samplePatch(4);
  dir.write("ssg.vgm", vgmPlaying({ssg}));
  open({dir.str() + "/ssg.vgm"});
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  for (QAction* item : win.copyAsMenu->actions())
    if (item->text() == "MXDRV") item->trigger();
  EXPECT_EQ(clipboard(), "before");
  EXPECT_EQ(label(), "Copied 0 instruments as MXDRV text. 1 left out (MXDRV has no SSG-EG)");
}

TEST_F(TextCopy, ThePanelShowsTheSelectedMasterInItsChosenDialect) {
  win.selectMaster(2);
  TextPanel& panel = *win.textPanel;
  panel.choose("nrtdrv");
  EXPECT_EQ(panel.text->toPlainText().toStdString(), expected("nrtdrv", {2}));
  win.selectMaster(-1);
  EXPECT_EQ(panel.text->toPlainText(), "");
}

TEST_F(TextCopy, DialectsOfYourOwnJoinAndRefusedOnesAreLogged) {
  dir.write("dialects/mine.dialect", std::vector<uint8_t>{'[', 'o', 'p', 'e', 'r', 'a', 't', 'o', 'r', ']', '\n',
                                                          '{', 'a', 'r', '}', '\n'});
  dir.write("dialects/bad.dialect", std::vector<uint8_t>{'[', 'v', 'o', 'i', 'c', 'e', ']', '\n'});
  win.loadDialects(dir.str() + "/dialects");
  EXPECT_TRUE(findDialect(win.dialects(), "mine"));
  EXPECT_EQ(win.dialects().size(), builtinDialects().size() + 1);
  EXPECT_EQ(win.copyAsMenu->actions().back()->text(), "mine");
  EXPECT_GE(win.winOptions->textDialectChoice->findData(QStringLiteral("mine")), 0);
  EXPECT_TRUE(text().contains("ERR: Dialect refused: ")) << text().toStdString();
  EXPECT_TRUE(text().contains("bad.dialect: no [operator] section")) << text().toStdString();
}

}  // namespace
}  // namespace tonecap::test
