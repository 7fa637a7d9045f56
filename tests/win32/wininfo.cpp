// SPDX-License-Identifier: MIT
// Reads top-level windows for the Windows end-to-end script, from inside Wine.
// usage: wininfo client TITLE   -> "X Y WIDTH HEIGHT" of the client area on screen
//        wininfo text TITLE     -> the texts of the window's static controls, one a line

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  char out[512] = {};
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out - 1, nullptr, nullptr);
  return out;
}

BOOL CALLBACK PrintStatic(HWND child, LPARAM) {
  wchar_t cls[32] = {}, text[512] = {};
  GetClassNameW(child, cls, 32);
  if (lstrcmpiW(cls, L"Static") == 0 && GetWindowTextW(child, text, 512) > 0)
    std::printf("%s\n", Utf8(text).c_str());
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  HWND window = FindWindowW(nullptr, argv[2]);
  if (!window) return 1;
  const std::wstring what = argv[1];
  if (what == L"client") {
    RECT r;
    GetClientRect(window, &r);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    std::printf("%ld %ld %ld %ld\n", origin.x, origin.y, r.right, r.bottom);
    return 0;
  }
  if (what == L"text") {
    EnumChildWindows(window, PrintStatic, 0);
    return 0;
  }
  return 2;
}
