// SPDX-License-Identifier: MIT
// quorvi's window with the real MIDI service and nothing else of quorvi's main (no
// signal pipe, no message handler, no icon): tells the service's share of start-up and
// memory from the rest of main.

#include <QApplication>

#include "midi/desktop/desktop_service.h"
#include "window/frmMain.h"
#include "window/qt/qt_toolkit.h"

int main(int argc, char** argv) {
  quorvi::DesktopService service("Quorvi");  // first, as in main
  QApplication app(argc, argv);
  quorvi::QtToolkit toolkit;
  quorvi::frmMain form(service.midi(), toolkit);
  return toolkit.Run(quorvi::frmMain::Layout(), form);
}
