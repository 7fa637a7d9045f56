// SPDX-License-Identifier: MIT
// quorvi.exe: the keyboard window on Win32, MIDI out through winmm.

#include <windows.h>

#include <cstdlib>

#include "app/command_line.h"
#include "midi/winmm/winmm_service.h"
#include "window/frmMain.h"
#include "window/win32/win32_toolkit.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // A Windows program has no console to print to: the answer comes in a box.
  if (const auto answer = quorvi::CommandLineAnswer(
          __argc, __argv, "Other arguments are ignored.\n", quorvi::HelpLayout::Box)) {
    MessageBoxA(nullptr, answer->c_str(), "Quorvi", MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  quorvi::WinmmOutputService midi;
  quorvi::Win32Toolkit toolkit(instance);
  // Form_Load lists the devices; winmm and its drivers load meanwhile, as the window is
  // made. The icons are loaded before: a resource's look-up waits for the DLL loader.
  quorvi::LoadWinmmAhead();
  // A driver's open waits on this thread: the window paints meanwhile.
  midi.WhileWaiting(toolkit.PaintWhileWaiting());
  quorvi::frmMain form(midi, toolkit);
  return toolkit.Run(quorvi::frmMain::Layout(), form);
}
