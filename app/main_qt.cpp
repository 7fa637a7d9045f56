// quorvi: the keyboard window on Qt, MIDI out through RtMidi.

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "midi/joined_service.h"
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
  quorvi::RtMidiOutputService ports("Quorvi");  // first, so its driver probe overlaps Qt's start
  quorvi::FluidSynthService synth;
  quorvi::JoinedService midi(synth, ports);  // the built-in synthesizer is device 0
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvi");
  quorvi::QtToolkit toolkit;
  quorvi::frmMain form(midi, toolkit);
  return toolkit.Run(quorvi::frmMain::Layout(), form);
}
