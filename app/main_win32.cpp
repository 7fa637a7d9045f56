// SPDX-License-Identifier: MIT
// quorvi.exe: the keyboard window on Win32, MIDI out through winmm.

#include <windows.h>

#include "midi/winmm/winmm_service.h"
#include "window/frmMain.h"
#include "window/win32/win32_toolkit.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  quorvi::WinmmOutputService midi;
  quorvi::Win32Toolkit toolkit(instance);
  quorvi::frmMain form(midi, toolkit);
  return toolkit.Run(quorvi::frmMain::Layout(), form);
}
