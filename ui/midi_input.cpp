#include "ui/midi_input.hpp"

#include <rtmidi/RtMidi.h>

#include <QMetaObject>

namespace tonecap {

struct MidiInput::Port {
  std::unique_ptr<RtMidiIn> in;
};

namespace {

// RtMidi reports problems through this instead of throwing or printing;
// the ports that could not be opened are simply not listed.
void quiet(RtMidiError::Type, const std::string&, void*) {}

}  // namespace

MidiInput::MidiInput(QObject* parent) : QObject(parent) {}

MidiInput::~MidiInput() = default;

QStringList MidiInput::openAll() {
  open_.clear();
  ports_.clear();
  try {
    RtMidiIn probe(RtMidi::LINUX_ALSA, "Tonecap");
    probe.setErrorCallback(quiet, nullptr);
    const unsigned count = probe.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
      const std::string name = probe.getPortName(i);
      auto port = std::make_unique<Port>();
      port->in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "Tonecap");
      port->in->setErrorCallback(quiet, nullptr);
      port->in->ignoreTypes(true, true, true);
      // Called on RtMidi's thread: the message goes to the GUI thread.
      port->in->setCallback(
          [](double, std::vector<unsigned char>* message, void* self) {
            if (!message) return;
            auto* input = static_cast<MidiInput*>(self);
            QMetaObject::invokeMethod(input, [input, m = *message] { input->handle(m); }, Qt::QueuedConnection);
          },
          this);
      port->in->openPort(i, "Tonecap input");
      if (!port->in->isPortOpen()) continue;
      ports_ << QString::fromStdString(name);
      open_.push_back(std::move(port));
    }
  } catch (const RtMidiError&) {
    // No MIDI system (no ALSA sequencer): nothing to open.
  }
  return ports_;
}

void MidiInput::handle(const std::vector<unsigned char>& message) {
  if (message.empty()) return;
  const unsigned status = message[0] & 0xF0u;
  if (status == 0x90 || status == 0x80) {
    if (message.size() < 3 || message[1] > 127 || message[2] > 127) return;
    if (status == 0x90 && message[2] > 0) {
      emit noteOn(message[1], message[2]);
    } else {
      emit noteOff(message[1]);
    }
  } else if (status == 0xB0 && message.size() >= 3 && (message[1] == 120 || message[1] == 123)) {
    emit allNotesOff();
  }
}

}  // namespace tonecap
