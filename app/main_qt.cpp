// quorvi: the keyboard window on Qt; MIDI out through our own JACK output, RtMidi (ALSA,
// CoreMIDI) and the built-in synthesizer.

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "midi/joined_service.h"
#if defined(__linux__)
#include "midi/jack/jack_service.h"
#endif
#include "midi/rtmidi/rtmidi_service.h"
#include "midi/synth/fluid_synth_service.h"
#include "window/frmMain.h"
#include "window/qt/qt_toolkit.h"

namespace {

// Qt aborts when it finds no display; say so plainly instead.
bool HasDisplay() {
#if defined(__linux__)
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
#else
  return true;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(
        stderr, "quorvi: no display found (DISPLAY is not set); start it from a desktop session\n");
    return 1;
  }
  // The port services first, so that reaching their drivers overlaps Qt's start.
#if defined(__linux__)
  quorvi::JackOutputService jack("Quorvi");
  quorvi::RtMidiOutputService alsa("Quorvi");
  quorvi::JoinedService ports(jack, alsa, {"JACK", "ALSA"});
#else
  quorvi::RtMidiOutputService ports("Quorvi");
#endif
  quorvi::FluidSynthService synth;
  quorvi::JoinedService midi(synth, ports);  // the built-in synthesizer is device 0
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvi");
  quorvi::QtToolkit toolkit;
  quorvi::frmMain form(midi, toolkit);
  return toolkit.Run(quorvi::frmMain::Layout(), form);
}
