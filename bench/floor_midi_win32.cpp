// SPDX-License-Identifier: MIT
// The floor for press -> Note On under Wine: a bare window that opens MIDI output device 0
// at start and sends key 3's Note On (channel 1) from its own WM_LBUTTONDOWN, the Note Off
// from WM_LBUTTONUP, with nothing else in the way.

// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

namespace {

HMIDIOUT device = nullptr;

LRESULT CALLBACK FloorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
      midiOutShortMsg(device, 0x7F0390);
      return 0;
    case WM_LBUTTONUP:
      midiOutShortMsg(device, 0x7F0380);
      return 0;
    case WM_DESTROY:
      midiOutClose(device);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (midiOutOpen(&device, 0, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return 1;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = FloorProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"MidiFloor";
  RegisterClassExW(&wc);
  // Clear of quorvi.exe's window, which opens at the top left.
  HWND window = CreateWindowExW(0, L"MidiFloor", L"MidiFloor", WS_OVERLAPPED | WS_CAPTION, 600, 400,
                                200, 120, nullptr, nullptr, instance, nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
