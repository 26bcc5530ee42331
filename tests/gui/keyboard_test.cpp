// Playing the selected master: the PC keyboard on the masters table, the
// octave keys, MIDI messages, audition, the keyboard strip, the hearing
// level switch, and the algorithm diagram's labels at the default size.
#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QSpinBox>

#include "fm/family.hpp"
#include "gui_fixture.hpp"
#include "ui/keyboard.hpp"
#include "ui/midi_input.hpp"
#include "ui/preview_player.hpp"

namespace tonecap::test {
namespace {

class Keyboard : public GuiTest {
protected:
  Keyboard() {
    open({dir.write("song.vgm", vgmPlaying({samplePatch(1), samplePatch(2), samplePatch(3)}))});
    win.mastersView->setFocus();
  }
  // The keys the player was told to start, in order.
  std::vector<int> started() const {
    std::vector<int> keys;
    for (const QList<QVariant>& call : starts) keys.push_back(call[0].toInt());
    return keys;
  }
  std::set<int> held() const { return win.player->heldKeys(); }
  void press(int key, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyPress(win.mastersView, Qt::Key(key), m); }
  void release(int key, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::keyRelease(win.mastersView, Qt::Key(key), m);
  }

  QSignalSpy starts{win.player, &PreviewPlayer::noteStarted};
  QSignalSpy stops{win.player, &PreviewPlayer::noteStopped};
};

TEST_F(Keyboard, KeysPlayTwoOctavesAsTrackersMapThem) {
  ASSERT_EQ(win.octave(), 3);  // Z is C3 (48), Q is C4 (middle C)
  const std::pair<int, int> keys[] = {{Qt::Key_Z, 48}, {Qt::Key_S, 49}, {Qt::Key_M, 59}, {Qt::Key_Comma, 60},
                                      {Qt::Key_Slash, 64}, {Qt::Key_Q, 60}, {Qt::Key_2, 61}, {Qt::Key_I, 72},
                                      {Qt::Key_P, 76}};
  for (auto [key, midi] : keys) {
    SCOPED_TRACE(midi);
    press(key);
    EXPECT_EQ(held(), std::set<int>{midi});
    EXPECT_EQ(win.keyboardStrip->held(), std::set<int>{midi});
    release(key);
    EXPECT_TRUE(held().empty());
  }
  EXPECT_EQ(starts.size(), qsizetype(std::size(keys)));
  EXPECT_EQ(stops.size(), qsizetype(std::size(keys)));
  EXPECT_EQ(starts[0][1].toInt(), 127);  // the PC keyboard plays at full velocity

  // Held together: a chord; auto-repeat keeps the note without restarting it.
  press(Qt::Key_Z);
  press(Qt::Key_C);
  press(Qt::Key_B);
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"), true);
  QCoreApplication::sendEvent(win.mastersView, &repeat);
  EXPECT_EQ(held(), (std::set<int>{48, 52, 55}));
  EXPECT_EQ(starts.size(), qsizetype(std::size(keys)) + 3);
  for (int k : {Qt::Key_Z, Qt::Key_C, Qt::Key_B}) release(k);
  EXPECT_TRUE(held().empty());

  // Keys that play nothing still reach the table: the arrows move the row.
  win.mastersView->setCurrentItem(win.mastersView->topLevelItem(0));
  press(Qt::Key_Down);
  EXPECT_EQ(win.mastersView->indexOfTopLevelItem(win.mastersView->currentItem()), 1);
}

TEST_F(Keyboard, OctaveKeysMoveTheRange) {
  press(Qt::Key_Asterisk, Qt::KeypadModifier);
  EXPECT_EQ(win.octave(), 4);
  EXPECT_EQ(win.octaveBox->value(), 4);
  press(Qt::Key_Z);
  EXPECT_EQ(held(), std::set<int>{60});
  // The key held across an octave change releases the note it started.
  press(Qt::Key_BracketLeft);
  press(Qt::Key_BracketLeft);
  EXPECT_EQ(win.octave(), 2);
  release(Qt::Key_Z);
  EXPECT_TRUE(held().empty());
  press(Qt::Key_Q);
  EXPECT_EQ(held(), std::set<int>{48});
  release(Qt::Key_Q);
  // Keypad / goes down; the plain / is the lower row's E; the ends hold.
  press(Qt::Key_Slash, Qt::KeypadModifier);
  EXPECT_EQ(win.octave(), 1);
  press(Qt::Key_Slash);
  EXPECT_EQ(held(), std::set<int>{24 + 16});  // the E above the next C
  release(Qt::Key_Slash);
  for (int i = 0; i < 12; ++i) press(Qt::Key_BracketRight);
  EXPECT_EQ(win.octave(), kMaxOctave);
  press(Qt::Key_P);
  EXPECT_EQ(held(), std::set<int>{lowerRowC(kMaxOctave) + 28});
  release(Qt::Key_P);
  EXPECT_EQ(win.keyboardStrip->held(), std::set<int>{});
}

TEST_F(Keyboard, MidiMessagesPlayAndStopNotes) {
  MidiInput& midi = *win.midi;
  midi.handle({0x90, 64, 100});
  midi.handle({0x93, 67, 30});  // any channel
  EXPECT_EQ(held(), (std::set<int>{64, 67}));
  ASSERT_EQ(starts.size(), 2);
  EXPECT_EQ(starts[0][1].toInt(), 100);  // velocity as sent
  EXPECT_EQ(starts[1][1].toInt(), 30);
  midi.handle({0x80, 64, 64});  // note off
  EXPECT_EQ(held(), std::set<int>{67});
  midi.handle({0x90, 67, 0});   // note on at velocity 0 is a note off
  EXPECT_TRUE(held().empty());
  // Cut short, out of range, or not notes: nothing.
  midi.handle({0x90, 60});
  midi.handle({0x90, 200, 10});
  midi.handle({0xC0, 5});
  midi.handle({});
  EXPECT_EQ(starts.size(), 2);
  // All notes off.
  midi.handle({0x90, 60, 90});
  midi.handle({0x90, 62, 90});
  midi.handle({0xB0, 123, 0});
  EXPECT_TRUE(held().empty());
  EXPECT_EQ(stops.size(), 4);
}

TEST_F(Keyboard, NotesBecomeVoicesOnlyWithAnOutputAndAPlayablePatch) {
  win.player->setAvailable(false);
  press(Qt::Key_Z);
  EXPECT_EQ(win.player->mixer().sounding(), 0u);
  release(Qt::Key_Z);
  EXPECT_TRUE(label().startsWith("Can't play: No audio output")) << label().toStdString();

  // With an output (none is really opened here) every note is a voice, up
  // to the six channels of a YM2612.
  win.player->setAvailable(true);
  for (int k : {Qt::Key_Z, Qt::Key_X, Qt::Key_C, Qt::Key_V, Qt::Key_B, Qt::Key_N, Qt::Key_M}) press(k);
  EXPECT_EQ(held().size(), 7u);
  EXPECT_EQ(win.player->mixer().sounding(), 6u);
  for (int k : {Qt::Key_Z, Qt::Key_X, Qt::Key_C, Qt::Key_V, Qt::Key_B, Qt::Key_N, Qt::Key_M}) release(k);
  win.player->stop();
  EXPECT_EQ(win.player->mixer().sounding(), 0u);
}

TEST_F(Keyboard, AuditionSoundsEachNewRow) {
  win.auditionBox->setChecked(true);
  win.player->setAvailable(true);
  win.mastersView->setCurrentItem(win.mastersView->topLevelItem(0));
  starts.clear();
  press(Qt::Key_Down);
  ASSERT_EQ(starts.size(), 1);
  EXPECT_EQ(starts[0][0].toInt(), win.noteBox->currentData().toInt());
  EXPECT_EQ(win.player->patch(), win.patchView->patch()->patch);  // the new row's patch
  press(Qt::Key_Down);
  EXPECT_EQ(starts.size(), 2);
  // Released by itself a moment later.
  EXPECT_TRUE(QTest::qWaitFor([&] { return held().empty(); }, 3000));
  // Off: moving plays nothing.
  win.auditionBox->setChecked(false);
  press(Qt::Key_Up);
  EXPECT_EQ(starts.size(), 2);
}

TEST_F(Keyboard, StripPlaysTheKeyUnderTheMouse) {
  const QRectF c4 = win.keyboardStrip->keyRect(60);
  QTest::mousePress(win.keyboardStrip, Qt::LeftButton, Qt::NoModifier, QPoint(int(c4.center().x()), int(c4.bottom() - 3)));
  EXPECT_EQ(held(), std::set<int>{60});
  QTest::mouseRelease(win.keyboardStrip, Qt::LeftButton, Qt::NoModifier, QPoint(int(c4.center().x()), int(c4.bottom() - 3)));
  EXPECT_TRUE(held().empty());
  // Black keys lie over the white ones' upper part.
  const QRectF cs4 = win.keyboardStrip->keyRect(61);
  EXPECT_EQ(win.keyboardStrip->keyAt(cs4.center()), 61);
  EXPECT_EQ(win.keyboardStrip->keyAt(QPointF(cs4.left() + 1, c4.bottom() - 2)), 60);
}

TEST_F(Keyboard, LevelSwitchTellsThePlayer) {
  EXPECT_EQ(win.player->level(), PreviewLevel::Normal);
  clickBox(win.songLevelBox);
  EXPECT_EQ(win.player->level(), PreviewLevel::Song);
}

TEST_F(GuiTest, DiagramLabelsAreAsLargeAsTheTableAtTheDefaultSize) {
  // The window as it opens; every algorithm of every family.
  QCoreApplication::processEvents();
  for (Family f : kFamilies) {
    for (uint8_t alg = 0; alg < 8; ++alg) {
      SCOPED_TRACE(testing::Message() << familyName(f) << " alg " << int(alg));
      FmPatch p = samplePatch(alg + 1u);
      p.family = f;
      p.ops = traits(f).operators;
      p.alg = alg;
      win.patchView->setPatch(CapturedPatch{.patch = p, .keyOns = 1}, "Group 0");
      const PatchView::TextSizes sizes = win.patchView->textSizes();
      EXPECT_GE(sizes.table, 9);
      EXPECT_GE(sizes.diagram, sizes.table);
    }
  }
}

}  // namespace
}  // namespace tonecap::test
