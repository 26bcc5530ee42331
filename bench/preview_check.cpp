// tonecap-preview-check: the desktop window's preview measured as a person
// meets it, on a log built here (a slow-attack instrument, carriers at
// attack rate 4, and a plain one).
//
//   tonecap-preview-check latency MONITOR [PRESSES]
//       presses Q on the instruments table PRESSES times (20), each after
//       the output has been silent a while, and times each press to the
//       first non-silent sample that `parec` reads from the PulseAudio
//       source MONITOR (the monitor of the default sink, e.g. a null sink's
//       "null.monitor"); prints every time, the first (which opens the
//       output) and the median of the rest.
//   tonecap-preview-check reference MONITOR [PRESSES]
//       the same presses on the audio path alone: a QAudioSink with the
//       player's buffer, a loud block written at each press (the floor of
//       the measurement: server, sink and parec).
//   tonecap-preview-check screenshot FILE.png
//       holds three keys on the slow-attack instrument and saves the whole
//       screen (run it under Xvfb: xvfb-run -a).
#include <QApplication>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QScreen>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "batch/app_state.hpp"
#include "tools/gen_data.hpp"
#include "ui/preview_player.hpp"
#include "ui/win.hpp"
#include "util/fileio.hpp"

using namespace tonecap;

namespace {

std::vector<uint8_t> demoLog() {
  FmPatch slow = gen::samplePatch(5);
  slow.alg = 4;  // carriers: operators 2 and 4
  for (unsigned s : {2u, 3u}) slow.op[s].ar = 4, slow.op[s].tl = 20, slow.op[s].ssg_eg = 0;
  FmPatch plain = gen::samplePatch(6);  // all carriers, sounding at once
  plain.alg = 7;
  for (FmOperator& op : plain.op) op.ar = 31, op.tl = 10, op.d1r = 0, op.ssg_eg = 0;
  gen::VgmBuilder b;
  b.patch(0, slow).keyOn(0).wait(20000).keyOff(0).wait(100);
  b.patch(1, plain).keyOn(1).wait(20000).keyOff(1).wait(100);
  return b.end().build();
}

void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void key(QWidget* target, int k, bool press) {
  QKeyEvent e(press ? QEvent::KeyPress : QEvent::KeyRelease, k, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &e);
}

// Times `presses` calls of press() to the first sample louder than -54 dBFS
// that parec reads from `monitor`, each after 300 ms of silence, releasing
// 300 ms after the sound; prints every press (and how long press() itself
// took) and the median.
int timePresses(const QString& monitor, int presses, const std::function<void()>& press,
                const std::function<void()>& release) {
  QProcess parec;
  parec.start(QStringLiteral("parec"), {QStringLiteral("--device=") + monitor, QStringLiteral("--raw"),
                                        QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                                        QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=1")});
  if (!parec.waitForStarted(3000)) {
    std::fprintf(stderr, "cannot start parec\n");
    return 1;
  }
  QElapsedTimer clock;
  clock.start();
  qint64 lastSound = -1, firstSoundAfter = -1, pressedAt = -1;
  QObject::connect(&parec, &QProcess::readyReadStandardOutput, [&] {
    const QByteArray bytes = parec.readAllStandardOutput();
    const auto* s = reinterpret_cast<const int16_t*>(bytes.constData());
    bool loud = false;
    for (qsizetype i = 0; i < bytes.size() / 2; ++i) loud |= std::abs(s[i]) > 64;
    if (!loud) return;
    lastSound = clock.elapsed();
    if (pressedAt >= 0 && firstSoundAfter < 0) firstSoundAfter = clock.nsecsElapsed() / 1000;
  });
  pump(500);
  std::vector<double> ms;
  for (int i = 0; i < presses; ++i) {
    // Silence first: nothing heard for 300 ms.
    QElapsedTimer wait;
    wait.start();
    while ((lastSound >= 0 && clock.elapsed() - lastSound < 300) && wait.elapsed() < 5000) pump(10);
    firstSoundAfter = -1;
    pressedAt = clock.nsecsElapsed() / 1000;
    press();
    const double handled = double(clock.nsecsElapsed() / 1000 - pressedAt) / 1000.0;
    while (firstSoundAfter < 0 && clock.nsecsElapsed() / 1000 - pressedAt < 2000000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    ms.push_back(firstSoundAfter < 0 ? -1 : double(firstSoundAfter - pressedAt) / 1000.0);
    std::printf("press %2d: %6.1f ms (the press handled in %.1f ms)\n", i + 1, ms.back(), handled);
    std::fflush(stdout);
    pump(300);
    release();
    pressedAt = -1;
    pump(700);
  }
  parec.kill();
  parec.waitForFinished();
  std::vector<double> rest(ms.begin() + 1, ms.end());
  std::sort(rest.begin(), rest.end());
  std::sort(ms.begin(), ms.end());
  std::printf("all %zu presses: median %.1f ms, min %.1f, max %.1f\n", ms.size(), ms[ms.size() / 2], ms.front(),
              ms.back());
  if (!rest.empty())
    std::printf("presses 2-%zu (output already open): median %.1f ms\n", ms.size(), rest[rest.size() / 2]);
  return 0;
}

int latency(Win& win, const QString& monitor, int presses) {
  return timePresses(
      monitor, presses, [&] { key(win.mastersView, Qt::Key_Q, true); },
      [&] { key(win.mastersView, Qt::Key_Q, false); });
}

// The path without the program: a QAudioSink of the same buffer kept full
// of silence every 4 ms, a full-scale square written at the press.
int reference(const QString& monitor, int presses) {
  QAudioFormat format;
  format.setSampleRate(44100);
  format.setChannelCount(2);
  format.setSampleFormat(QAudioFormat::Int16);
  QAudioSink sink(QMediaDevices::defaultAudioOutput(), format);
  sink.setBufferSize(4096);
  QIODevice* out = sink.start();
  if (!out) return 1;
  bool loud = false;
  auto feed = [&] {
    const qsizetype frames = sink.bytesFree() / 4;
    std::vector<int16_t> block(size_t(frames) * 2, 0);
    for (size_t i = 0; loud && i < block.size(); ++i) block[i] = (i / 100) % 2 ? 8000 : -8000;
    out->write(reinterpret_cast<const char*>(block.data()), frames * 4);
  };
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, feed);
  timer.start(4);
  return timePresses(
      monitor, presses, [&] { loud = true, feed(); }, [&] { loud = false; });
}

int screenshot(Win& win, const QString& file) {
  win.auditionBox->setChecked(false);
  for (int k : {Qt::Key_Z, Qt::Key_C, Qt::Key_B}) key(win.mastersView, k, true);
  pump(1500);
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
  for (int k : {Qt::Key_Z, Qt::Key_C, Qt::Key_B}) key(win.mastersView, k, false);
  return shot.save(file) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() < 3 || (args[1] != "latency" && args[1] != "reference" && args[1] != "screenshot")) {
    std::fprintf(stderr,
                 "usage: tonecap-preview-check latency|reference MONITOR [PRESSES] | screenshot FILE.png\n");
    return 2;
  }
  if (args[1] == "reference") return reference(args[2], args.size() > 3 ? args[3].toInt() : 20);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tonecap-preview-check";
  std::filesystem::create_directories(dir);
  const std::string log = (dir / "slow-attack.vgm").string();
  writeWholeFile(log, demoLog());

  AppState app;
  Win win(app);
  win.show();
  win.openPaths({log});
  win.waitIdle();
  // Latency on the plain instrument (its attack is at once); the screenshot
  // holds the slow one.
  win.selectMaster(args[1] == "latency" ? 1 : 0);
  win.mastersView->setFocus();
  win.activateWindow();
  pump(300);
  const int status = args[1] == "latency" ? latency(win, args[2], args.size() > 3 ? args[3].toInt() : 20)
                                          : screenshot(win, args[2]);
  std::filesystem::remove_all(dir);
  return status;
}
