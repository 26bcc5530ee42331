/*
 * Turns key presses and PCM clips into voices in one mixer and pushes the mix to an audio sink or
 * to a substitute device. A note is recorded as held, given a voice and a gain, and then the
 * output is opened if needed and fed at once; after that a timer keeps feeding it. setPatch() and
 * setLevel() prepare the captured copy that new voices are made from. stop() drops the sound and
 * the sink but not the held keys, and a later note can open the output again.
 */
#include "ui/preview_player.hpp"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>
#include <vector>

#include "preview/render.hpp"
#include "preview/voice.hpp"

namespace tonecap {
namespace {

// The sound queued ahead of the speaker: about 23 ms at 44.1 kHz stereo
// (PulseAudio takes part of it as the device's own latency). A note pressed
// now is heard after what is queued.
constexpr qsizetype kBufferBytes = 1024 * 4;
// How often the queue is topped up.
constexpr int kFeedMs = 4;

}  // namespace

PreviewPlayer::PreviewPlayer(QObject* parent) : QObject(parent) {
  available_ = !QMediaDevices::defaultAudioOutput().isNull();
  feedTimer_ = new QTimer(this);
  feedTimer_->setTimerType(Qt::PreciseTimer);
  feedTimer_->setInterval(kFeedMs);
  connect(feedTimer_, &QTimer::timeout, this, &PreviewPlayer::feed);
  idle_ = new QTimer(this);
  idle_->setInterval(1000);
  // Counts one-second ticks in a row without a sounding voice: the 30th closes the output, and a
  // tick with sound puts the count back to 0.
  connect(idle_, &QTimer::timeout, this, [this] {
    quietSeconds_ = mixer_.sounding() ? 0 : quietSeconds_ + 1;
    if (quietSeconds_ >= 30) stop();
  });
}

PreviewPlayer::~PreviewPlayer() { stop(); }

void PreviewPlayer::setPatch(const std::optional<CapturedPatch>& captured) {
  captured_ = captured;
  patch_ = captured ? std::optional<FmPatch>(captured->patch) : std::nullopt;
  if (captured_) mixer_.setPolyphony(polyphony(*captured_));
  // heard_ and the gains derive from captured_, so setting the same level again rebuilds heard_
  // and empties the gain table for the new instrument.
  setLevel(level_);
}

void PreviewPlayer::setLevel(PreviewLevel level) {
  level_ = level;
  gains_.fill(0);
  heard_ = captured_ && level_ == PreviewLevel::Normal ? std::optional<CapturedPatch>(atHearingLevel(*captured_))
                                                       : captured_;
}

double PreviewPlayer::gainAt(int key) {
  if (!heard_ || level_ != PreviewLevel::Normal) return 1.0;
  // 0 marks a gain not yet reckoned, so the rendering below is done at a key's first note and its
  // result reused until setLevel() zeroes the table.
  double& gain = gains_[static_cast<size_t>(std::clamp(key, 0, 127))];
  if (gain <= 0) gain = renderedHearingGain(*heard_, static_cast<uint8_t>(std::clamp(key, 0, 127)));
  return gain;
}

bool PreviewPlayer::ensureOutput(QString* error) {
  auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (!available_) return fail(QStringLiteral("No audio output device was found."));
  if (sink_) return true;
  // The substitute device needs only the feed timer; the idle timer stays off here, so silence
  // does not stop the feeding.
  if (testOutput_) {
    if (!feedTimer_->isActive()) feedTimer_->start();
    return true;
  }
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return fail(QStringLiteral("No audio output device was found."));
  QAudioFormat format;
  format.setSampleRate(static_cast<int>(kVoiceRate));
  format.setChannelCount(2);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format))
    return fail(QStringLiteral("The audio output does not take 16-bit stereo at %1 Hz.").arg(kVoiceRate));
  sink_ = new QAudioSink(device, format, this);
  sink_->setBufferSize(kBufferBytes);
  device_ = sink_->start();
  if (!device_ || sink_->error() != QAudio::NoError) {
    stop();
    return fail(QStringLiteral("The audio output could not be opened."));
  }
  feedTimer_->start();
  quietSeconds_ = 0;
  idle_->start();
  return true;
}

bool PreviewPlayer::noteOn(int key, int velocity, QString* error) {
  key = std::clamp(key, 0, 127);
  velocity = std::clamp(velocity, 1, 127);
  // Held before any check can fail, so a key that makes no sound still gets its noteStopped on
  // release.
  held_.insert(key);
  emit noteStarted(key, velocity);
  auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (!available_) return fail(QStringLiteral("No audio output device was found."));
  if (!patch_) return fail(QStringLiteral("Select an instrument to play it."));
  if (!canPlay(patch_->family)) {
    const std::string_view why = voiceFamily(patch_->family).unplayable;
    return fail(QString::fromUtf8(why.data(), static_cast<qsizetype>(why.size())));
  }
  std::unique_ptr<Voice> voice = makeVoice(*heard_);
  voice->start(static_cast<uint8_t>(key), static_cast<uint8_t>(velocity));
  mixer_.add(key, std::move(voice), gainAt(key));
  if (!ensureOutput(error)) return false;
  feed();  // the note's first block leaves now, not at the next tick
  return true;
}

void PreviewPlayer::noteOff(int key) {
  if (held_.erase(key) == 0) return;
  mixer_.release(key);
  emit noteStopped(key);
}

void PreviewPlayer::allNotesOff() {
  mixer_.releaseAll();
  // Emptied before the signals go out, so a slot that reads heldKeys() or calls noteOff() finds
  // none of these keys held.
  const std::set<int> keys = std::move(held_);
  held_.clear();
  for (int key : keys) emit noteStopped(key);
}

bool PreviewPlayer::playPcm(const Pcm& pcm, QString* error) {
  if (!available_) {
    if (error) *error = QStringLiteral("No audio output device was found.");
    return false;
  }
  // Ids count down from -1, so a clip does not share one with a note, whose key is 0 to 127.
  mixer_.add(nextSoundId_--, std::make_unique<PcmVoice>(pcm.samples), 1.0);
  if (!ensureOutput(error)) return false;
  feed();
  return true;
}

void PreviewPlayer::setOutputDevice(QIODevice* device) {
  // feed() prefers an open sink, so the sink has to be closed before the device can receive
  // anything.
  stop();
  testOutput_ = device;
  if (device) available_ = true;
}

void PreviewPlayer::feed() {
  QIODevice* out = sink_ ? device_ : testOutput_;
  if (!out) return;
  // A frame is 4 bytes, two 16-bit samples: 4096 free bytes give 1024 frames and a block of 2048
  // samples.
  const auto frames = static_cast<size_t>((sink_ ? sink_->bytesFree() : kBufferBytes) / 4);
  if (frames == 0) return;
  block_.resize(frames * 2);
  mixer_.render(block_.data(), frames);
  out->write(reinterpret_cast<const char*>(block_.data()), static_cast<qint64>(frames * 4));
}

void PreviewPlayer::stop() {
  mixer_.clear();
  if (feedTimer_) feedTimer_->stop();
  if (sink_) {
    sink_->stop();  // closes device_, which the sink owns
    delete sink_;
    sink_ = nullptr;
  }
  device_ = nullptr;
  if (idle_) idle_->stop();
}

}  // namespace tonecap
