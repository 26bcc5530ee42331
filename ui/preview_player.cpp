#include "ui/preview_player.hpp"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include "preview/voice.hpp"

namespace tonecap {
namespace {

// The output's side of the mixer: every read renders that much sound.
class MixerDevice final : public QIODevice {
public:
  MixerDevice(VoiceMixer& mixer, QObject* parent) : QIODevice(parent), mixer_(mixer) {}
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return 4 * 4096 + QIODevice::bytesAvailable(); }

protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const auto frames = static_cast<size_t>(maxSize / 4);
    mixer_.render(reinterpret_cast<int16_t*>(data), frames);
    return static_cast<qint64>(frames * 4);
  }
  qint64 writeData(const char*, qint64) override { return -1; }

private:
  VoiceMixer& mixer_;
};

// About 23 ms of sound between a key press and the output.
constexpr qsizetype kBufferBytes = 1024 * 4;

}  // namespace

PreviewPlayer::PreviewPlayer(QObject* parent) : QObject(parent) {
  available_ = !QMediaDevices::defaultAudioOutput().isNull();
  idle_ = new QTimer(this);
  idle_->setInterval(1000);
  connect(idle_, &QTimer::timeout, this, [this] {
    quietSeconds_ = mixer_.sounding() ? 0 : quietSeconds_ + 1;
    if (quietSeconds_ >= 30) stop();
  });
}

PreviewPlayer::~PreviewPlayer() { stop(); }

void PreviewPlayer::setPatch(const std::optional<FmPatch>& patch) {
  patch_ = patch;
  if (patch_) mixer_.setPolyphony(polyphony(patch_->family));
}

bool PreviewPlayer::ensureOutput(QString* error) {
  auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (!available_) return fail(QStringLiteral("No audio output device was found."));
  if (sink_) return true;
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return fail(QStringLiteral("No audio output device was found."));
  QAudioFormat format;
  format.setSampleRate(static_cast<int>(kVoiceRate));
  format.setChannelCount(2);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format))
    return fail(QStringLiteral("The audio output does not take 16-bit stereo at %1 Hz.").arg(kVoiceRate));
  device_ = new MixerDevice(mixer_, this);
  device_->open(QIODevice::ReadOnly);
  sink_ = new QAudioSink(device, format, this);
  sink_->setBufferSize(kBufferBytes);
  sink_->start(device_);
  if (sink_->error() != QAudio::NoError) {
    stop();
    return fail(QStringLiteral("The audio output could not be opened."));
  }
  quietSeconds_ = 0;
  idle_->start();
  return true;
}

bool PreviewPlayer::noteOn(int key, int velocity, QString* error) {
  key = std::clamp(key, 0, 127);
  velocity = std::clamp(velocity, 1, 127);
  held_.insert(key);
  emit noteStarted(key, velocity);
  auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (!available_) return fail(QStringLiteral("No audio output device was found."));
  if (!patch_) return fail(QStringLiteral("Select an instrument to play it."));
  if (!canPlay(patch_->family)) return fail(QString::fromUtf8(voiceFamily(patch_->family).unplayable.data()));
  const FmPatch patch = level_ == PreviewLevel::Normal ? carriersAtFullLevel(*patch_) : *patch_;
  std::unique_ptr<Voice> voice = makeVoice(patch);
  voice->start(static_cast<uint8_t>(key), static_cast<uint8_t>(velocity));
  const double gain = level_ == PreviewLevel::Normal ? estimatedHearingGain(patch, static_cast<uint8_t>(key)) : 1.0;
  mixer_.add(key, std::move(voice), gain);
  return ensureOutput(error);
}

void PreviewPlayer::noteOff(int key) {
  if (held_.erase(key) == 0) return;
  mixer_.release(key);
  emit noteStopped(key);
}

void PreviewPlayer::allNotesOff() {
  mixer_.releaseAll();
  const std::set<int> keys = std::move(held_);
  held_.clear();
  for (int key : keys) emit noteStopped(key);
}

bool PreviewPlayer::playPcm(const Pcm& pcm, QString* error) {
  if (!available_) {
    if (error) *error = QStringLiteral("No audio output device was found.");
    return false;
  }
  mixer_.add(nextSoundId_--, std::make_unique<PcmVoice>(pcm.samples), 1.0);
  return ensureOutput(error);
}

void PreviewPlayer::stop() {
  mixer_.clear();
  if (sink_) {
    sink_->stop();
    delete sink_;
    sink_ = nullptr;
  }
  delete device_;
  device_ = nullptr;
  if (idle_) idle_->stop();
}

}  // namespace tonecap
