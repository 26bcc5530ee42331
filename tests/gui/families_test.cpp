// Every family in the window: a built log of the family opened, its master
// selected, what the patch view draws of it (operators, connections, fields
// by the report's names), Play and the PC keyboard heard through the
// player's mixer (what the audio output pulls; no device is opened here),
// as many notes at once as the chip has channels, and a note as loud as
// the --wav file of the same master.
#include <QBuffer>
#include <QComboBox>
#include <QPushButton>
#include <cmath>

#include "fm/family.hpp"
#include "gui_fixture.hpp"
#include "preview/level.hpp"
#include "preview/note.hpp"
#include "preview/render.hpp"
#include "preview/voice.hpp"
#include "ui/preview_player.hpp"
#include "ui/win_options.hpp"

namespace tonecap::test {
namespace {

// YM2612: one patch (algorithm 4: OP1 > OP2, OP3 > OP4) keyed on channel 1.
FmPatch opnPatch() {
  FmPatch p = samplePatch(3);
  p.alg = 4, p.fb = 6;
  for (FmOperator& o : p.op) o.ssg_eg = 0, o.ar = 31, o.tl = 20;
  p.op[2].tl = p.op[3].tl = 0;  // the carriers, OP2 and OP4
  return p;
}
std::vector<uint8_t> opnLog() {
  VgmBuilder b;
  b.patch(0, opnPatch()).keyOn(0).wait(100).keyOff(0).wait(10);
  return b.end().build();
}

// YM2151: CON 4, FB 5; slot s (M1, M2, C1, C2) at tl 0x10 + s.
//   0x20 con/fb (L/R on)  per slot +8s: 0x40 dt1/mul  0x60 tl  0x80 ks/ar
//   0xA0 ame/d1r  0xC0 dt2/d2r  0xE0 d1l/rr
std::vector<uint8_t> opmLog() {
  VgmBuilder b;
  b.clocks({{0x30, 3579545}});
  auto opm = [&b](uint8_t reg, uint8_t value) { b.raw({0x54, reg, value}); };
  opm(0x20, 0xC0 | 5 << 3 | 4);
  for (uint8_t s = 0; s < 4; ++s) {
    opm(uint8_t(0x40 + 8 * s), 0x12);
    opm(uint8_t(0x60 + 8 * s), uint8_t(0x10 + s));
    opm(uint8_t(0x80 + 8 * s), 0x1F);
    opm(uint8_t(0xA0 + 8 * s), 0x05);
    opm(uint8_t(0xC0 + 8 * s), 0x43);
    opm(uint8_t(0xE0 + 8 * s), 0x27);
  }
  opm(0x08, 0x78);
  return b.wait(100).end().build();
}

// YM3812: channel 0, modulator slot 0x00 and carrier slot 0x03, cnt 0, fb 5.
//   0x20 am vib egt ksr mul  0x40 ksl tl  0x60 ar dr  0x80 sl rr  0xE0 ws
std::vector<uint8_t> oplLog() {
  VgmBuilder b;
  b.clocks({{0x50, 3579545}});
  auto opl = [&b](uint8_t reg, uint8_t value) { b.raw({0x5A, reg, value}); };
  opl(0x01, 0x20);  // waveform select
  opl(0x20, 0x31), opl(0x23, 0x21);
  opl(0x40, 0x5A), opl(0x43, 0x00);
  opl(0x60, 0xF4), opl(0x63, 0xC2);
  opl(0x80, 0x25), opl(0x83, 0x37);
  opl(0xE0, 0x01), opl(0xE3, 0x00);
  opl(0xC0, 0x0A);
  opl(0xA0, 0x44), opl(0xB0, 0x32);  // key on at block 4
  b.wait(100);
  opl(0xB0, 0x12);
  return b.wait(10).end().build();
}

// YM2413: the user patch on channel 0 at volume 2.
//   0x00/0x01 am vib egt ksr mul  0x02 ksl tl (modulator)  0x03 ksl(c) - dc dm fb
//   0x04/0x05 ar dr  0x06/0x07 sl rr
std::vector<uint8_t> opllLog() {
  VgmBuilder b;
  b.clocks({{0x10, 3579545}});
  for (auto [reg, value] : std::initializer_list<std::pair<uint8_t, uint8_t>>{
           {0x00, 0x21}, {0x01, 0x61}, {0x02, 0x1C}, {0x03, 0x07}, {0x04, 0xF3}, {0x05, 0xC5}, {0x06, 0x24}, {0x07, 0x36}})
    b.opll(reg, value);
  b.opll(0x30, 0x02).opll(0x10, 0xAC).opll(0x20, 0x16).wait(100).opll(0x20, 0x06).wait(10);
  return b.end().build();
}

struct FamilyCase {
  Family family;
  ChipType chip;
  std::vector<uint8_t> (*log)();
  QStringList operators;
  std::vector<std::pair<int, int>> edges;
  std::vector<bool> carriers;
  QStringList columns;
  // Fields of one operator's row (its index in the drawing), by column name.
  int row;
  std::vector<std::pair<QString, QString>> values;
  QStringList channel;  // fields the channel line holds
  unsigned polyphony;   // notes at once: the chip's channels
};

const FamilyCase kCases[] = {
    {Family::OPN, ChipType::YM2612, opnLog, {"OP1", "OP2", "OP3", "OP4"}, {{0, 1}, {2, 3}},
     {false, true, false, true},
     {"dt", "dt_signed", "mul", "tl", "rs", "ar", "am", "d1r", "d2r", "d1l", "rr", "ssg_eg"}, 0,
     {{"tl", "20"}, {"ar", "31"}},
     {"alg 4", "fb 6"}, 6},
    {Family::OPM, ChipType::YM2151, opmLog, {"M1", "C1", "M2", "C2"}, {{0, 1}, {2, 3}},
     {false, true, false, true},
     {"dt1", "mul", "tl", "ks", "ar", "ame", "d1r", "dt2", "d2r", "d1l", "rr"}, 2,  // M2: slot 1
     {{"tl", "17"}, {"dt1", "1"}, {"mul", "2"}, {"dt2", "1"}, {"d2r", "3"}, {"d1l", "2"}, {"rr", "7"}},
     {"con 4", "fb 5", "pms 0"}, 8},
    {Family::OPL, ChipType::YM3812, oplLog, {"MOD", "CAR"}, {{0, 1}}, {false, true},
     {"am", "vib", "egt", "ksr", "mul", "ksl", "tl", "ar", "dr", "sl", "rr", "ws"}, 0,
     {{"egt", "1"}, {"ksr", "1"}, {"ksl", "1"}, {"tl", "26"}, {"ar", "15"}, {"dr", "4"}, {"sl", "2"}, {"rr", "5"},
      {"ws", "1"}},
     {"ops 2", "alg 0", "fb 5"}, 9},
    {Family::OPLL, ChipType::YM2413, opllLog, {"MOD", "CAR"}, {{0, 1}}, {false, true},
     {"am", "vib", "egt", "ksr", "mul", "ksl", "tl", "ar", "dr", "sl", "rr"}, 1,
     {{"am", "0"}, {"vib", "1"}, {"egt", "1"}, {"ar", "12"}, {"dr", "5"}, {"sl", "3"}, {"rr", "6"}},
     {"preset 0", "fb 7", "volume 2"}, 9},
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << familyName(c.family); }

class Families : public GuiTest, public ::testing::WithParamInterface<FamilyCase> {
protected:
  // Opens the case's log with its chip chosen and selects its master.
  void openMaster() {
    win.winOptions->chipChecks[choiceIndex(GetParam().chip)]->setChecked(true);
    open({dir.write("song.vgm", GetParam().log())});
    ASSERT_EQ(win.mastersView->topLevelItemCount(), 1);
    win.player->setAvailable(true);  // no device opens: the mixer is the output
    win.selectMaster(0);
    ASSERT_TRUE(win.patchView->patch());
    ASSERT_EQ(win.patchView->patch()->patch.family, GetParam().family);
  }
  // The peak of the next `frames` frames the output would pull.
  int pull(size_t frames) {
    std::vector<int16_t> block(frames * 2);
    win.player->mixer().render(block.data(), frames);
    return peakOf(block);
  }
};

TEST_P(Families, DrawsTheMasterByItsFamily) {
  const FamilyCase& c = GetParam();
  openMaster();
  const PatchDrawing& d = win.patchView->drawing();
  QStringList names;
  std::vector<bool> carriers;
  for (const auto& o : d.operators) names << o.name, carriers.push_back(o.carrier);
  EXPECT_EQ(names, c.operators);
  EXPECT_EQ(carriers, c.carriers);
  EXPECT_EQ(d.edges, c.edges);
  EXPECT_EQ(d.columns, c.columns);
  ASSERT_EQ(d.rows.size(), size_t(c.operators.size()));
  for (const auto& [name, value] : c.values) {
    const qsizetype column = d.columns.indexOf(name);
    ASSERT_GE(column, 0) << name.toStdString();
    EXPECT_EQ(d.rows[size_t(c.row)][column], value) << name.toStdString();
  }
  for (const QString& field : c.channel) EXPECT_TRUE(d.channel.contains(field)) << field.toStdString();
  EXPECT_EQ(d.voice, c.family == Family::OPLL ? "user patch" : "");
  // Drawn, with ink in the envelopes' half too.
  QImage image(win.patchView->size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  win.patchView->render(&image);
  int ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = image.width() / 2; x < image.width(); ++x) ink += image.pixel(x, y) != image.pixel(0, 0);
  EXPECT_GT(ink, 500);
}

TEST_P(Families, PlayAndKeysSoundOrSayWhyNot) {
  const FamilyCase& c = GetParam();
  openMaster();
  if (!canPlay(c.family)) {
    // The voice table says why, at Play and at a key.
    const QString why = QString::fromLatin1(voiceFamily(c.family).unplayable.data(),
                                            qsizetype(voiceFamily(c.family).unplayable.size()));
    EXPECT_FALSE(win.playButton->isEnabled());
    EXPECT_EQ(win.playButton->toolTip(), why);
    win.mastersView->setFocus();
    QTest::keyPress(win.mastersView, Qt::Key_Z);
    EXPECT_EQ(label(), "Can't play: " + why);
    EXPECT_EQ(win.player->mixer().sounding(), 0u);
    QTest::keyRelease(win.mastersView, Qt::Key_Z);
    return;
  }
  ASSERT_TRUE(win.playButton->isEnabled()) << win.playButton->toolTip().toStdString();
  EXPECT_EQ(win.player->patch(), win.patchView->patch()->patch);
  // The output: a buffer the player writes to as it would to the device.
  QBuffer sink;
  sink.open(QIODevice::WriteOnly);
  win.player->setOutputDevice(&sink);
  auto heard = [&sink] {
    const QByteArray bytes = sink.data();
    return peakOf(std::span(reinterpret_cast<const int16_t*>(bytes.data()), size_t(bytes.size()) / 2));
  };

  QTest::mouseClick(win.playButton, Qt::LeftButton);
  EXPECT_EQ(win.player->heldKeys(), std::set<int>{win.noteBox->currentData().toInt()});
  QTest::qWait(30);
  EXPECT_GT(heard(), 1000);
  EXPECT_TRUE(QTest::qWaitFor([&] { return win.player->heldKeys().empty(); }, 3000));  // released after a second
  win.player->stop();

  sink.buffer().clear();
  sink.seek(0);
  win.mastersView->setFocus();
  QTest::keyPress(win.mastersView, Qt::Key_Z);
  EXPECT_EQ(win.player->heldKeys(), std::set<int>{48});
  QTest::qWait(30);
  EXPECT_GT(heard(), 1000);
  QTest::keyRelease(win.mastersView, Qt::Key_Z);
  EXPECT_TRUE(win.player->heldKeys().empty());
  win.player->setOutputDevice(nullptr);
}

TEST_P(Families, AsManyNotesAsTheChipHasChannels) {
  const FamilyCase& c = GetParam();
  openMaster();
  EXPECT_EQ(polyphony(*win.patchView->patch()), c.polyphony);
  if (!canPlay(c.family)) return;
  win.player->setLevel(PreviewLevel::Song);  // no note rendered for its gain
  for (int key = 60; key < 60 + int(c.polyphony) + 2; ++key) win.player->noteOn(key);
  EXPECT_EQ(win.player->mixer().sounding(), size_t(c.polyphony));
  EXPECT_GT(pull(512), 0);
  win.player->stop();
}

TEST_P(Families, WindowNoteIsAsLoudAsTheWavNote) {
  // The window's player at the hearing level against --wav's render of
  // the same master at the same key: within 1 dB.
  const FamilyCase& c = GetParam();
  openMaster();
  if (!canPlay(c.family)) return;
  const CapturedPatch& master = *win.patchView->patch();
  std::string error;
  const std::optional<Pcm> wav = renderNoteLog(noteLog(atHearingLevel(master), {}), true, &error);
  ASSERT_TRUE(wav) << error;
  ASSERT_EQ(win.player->level(), PreviewLevel::Normal);
  win.player->noteOn(60);
  const int held = pull(44100);
  win.player->noteOff(60);
  const int window = std::max(held, pull(22050));
  ASSERT_GT(window, 0);
  EXPECT_NEAR(20 * std::log10(double(window) / peakOf(wav->samples)), 0.0, 1.0);
  EXPECT_NEAR(20 * std::log10(window / 32767.0), kHearingPeakDb, 1.0);
  win.player->stop();
}

INSTANTIATE_TEST_SUITE_P(Window, Families, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(familyName(info.param.family)); });

}  // namespace
}  // namespace tonecap::test
