#pragma once
// Plays the selected master as an instrument on the default audio output:
// notes started and released at any moment (the PC keyboard, the on-screen
// strip, MIDI, Play), mixed by preview/mixer.hpp and pushed to a QAudioSink
// a few milliseconds at a time: a timer keeps the output's short queue
// (about 23 ms) full, and a note's first block is rendered and queued at
// the press itself, so the note is heard after what is queued. (Qt's pull
// mode on PulseAudio reads 20 ms periods and writes nothing while its
// buffer has room for less than one: a short buffer would stay silent.)
// The sink is opened at the first note and kept until 30 s of silence.
//
// Without an audio output the player still keeps which keys are held (the
// strip shows them); nothing is rendered.
#include <QObject>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "fm/patch.hpp"
#include "preview/level.hpp"
#include "preview/mixer.hpp"
#include "preview/note.hpp"

class QAudioSink;
class QIODevice;
class QTimer;

namespace tonecap {

class PreviewPlayer : public QObject {
  Q_OBJECT

public:
  explicit PreviewPlayer(QObject* parent = nullptr);
  ~PreviewPlayer() override;

  // Whether there is an audio output to play on; checked at construction.
  bool available() const { return available_; }
  // Tests and machines without sound: behave as if there were (or were no)
  // output. With no real device nothing is heard, but voices are made.
  void setAvailable(bool available) { available_ = available; }
  // Plays into `device` (open for writing) in place of the audio output:
  // tests hear the notes there. Each tick of the feed timer writes one
  // queue's worth (about 23 ms), so the sound runs ahead of real time.
  // nullptr goes back to the audio output.
  void setOutputDevice(QIODevice* device);

  // The instrument notes play from now on (notes sounding keep theirs), of
  // any family: as many notes sound at once as its chip has channels
  // (preview/voice.hpp polyphony).
  void setPatch(const std::optional<CapturedPatch>& captured);
  const std::optional<FmPatch>& patch() const { return patch_; }
  // Normal: the hearing level (preview/level.hpp), a note as loud as its
  // --wav file at that level; Song: as captured.
  void setLevel(PreviewLevel level);
  PreviewLevel level() const { return level_; }
  // The gain a note at `key` plays at: at the hearing level the --wav
  // note's (renderedHearingGain, reckoned at the key's first note and kept
  // while the instrument and level stay); 1 as in the song.
  double gainAt(int key);

  // Starts a note at MIDI key `key` (held until noteOff). The key is held
  // whatever happens; false, with why in `error`, when nothing sounds.
  bool noteOn(int key, int velocity = 127, QString* error = nullptr);
  void noteOff(int key);
  void allNotesOff();
  // Plays `pcm` (44.1 kHz stereo) once, over the notes.
  bool playPcm(const Pcm& pcm, QString* error = nullptr);
  // Silences everything at once.
  void stop();

  // The keys held now.
  const std::set<int>& heldKeys() const { return held_; }
  // The mixer the output pulls from.
  VoiceMixer& mixer() { return mixer_; }

signals:
  void noteStarted(int key, int velocity);
  void noteStopped(int key);

private:
  bool ensureOutput(QString* error);
  // Renders what the output has room for and queues it.
  void feed();

  bool available_ = false;
  std::optional<CapturedPatch> captured_;  // as selected
  std::optional<CapturedPatch> heard_;     // as the notes play it at the level
  std::optional<FmPatch> patch_;
  PreviewLevel level_ = PreviewLevel::Normal;
  std::set<int> held_;
  VoiceMixer mixer_;
  QAudioSink* sink_ = nullptr;
  QIODevice* device_ = nullptr;  // the sink's input, owned by it
  QIODevice* testOutput_ = nullptr;  // setOutputDevice's, not owned
  QTimer* feedTimer_ = nullptr;
  QTimer* idle_ = nullptr;
  std::vector<int16_t> block_;
  std::array<double, 128> gains_{};  // the gain at each key; 0 until a note needs it
  int quietSeconds_ = 0;
  int nextSoundId_ = -1;
};

}  // namespace tonecap
