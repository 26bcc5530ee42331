#pragma once
// MIDI input: note on and note off from every connected input port (RtMidi)
// play the selected master. Messages are decoded by handle(), which the
// ports' callbacks reach on the GUI thread and tests call directly.
//
//   status  data            meaning
//   0x9n    key velocity    note on (velocity 0: note off), any channel n
//   0x8n    key velocity    note off
//   0xBn    120 or 123 0    all sound off, all notes off
//
// Other messages (and cut-short ones) are ignored. No port, or no MIDI
// system at all, is no error: there is simply nothing to play from.
#include <QObject>
#include <QStringList>
#include <memory>
#include <vector>

namespace tonecap {

class MidiInput : public QObject {
  Q_OBJECT

public:
  explicit MidiInput(QObject* parent = nullptr);
  ~MidiInput() override;

  // Opens every input port there is (again: ports already open are
  // closed first). The names of the ports opened; empty when there are none
  // or the system has no MIDI.
  QStringList openAll();
  const QStringList& ports() const { return ports_; }

  // One whole MIDI message as a port delivers it.
  void handle(const std::vector<unsigned char>& message);

signals:
  void noteOn(int key, int velocity);
  void noteOff(int key);
  void allNotesOff();

private:
  struct Port;
  std::vector<std::unique_ptr<Port>> open_;
  QStringList ports_;
};

}  // namespace tonecap
