// SPDX-License-Identifier: MIT
// quorvi's window without its MIDI backend: tells the window's share of start-up
// and memory from the drivers' share.

#include <QApplication>

#include "bench/null_midi.h"
#include "window/frmMain.h"
#include "window/qt/qt_toolkit.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  quorvi::NullMidi midi;
  quorvi::QtToolkit toolkit;
  quorvi::frmMain form(midi, toolkit);
  return toolkit.Run(quorvi::frmMain::Layout(), form);
}
