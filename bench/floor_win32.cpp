// SPDX-License-Identifier: MIT
// The floor under Wine: a plain Win32 window with quorvi.exe's 15 controls, each
// created at its final geometry with the message font, and no MIDI at all.

#include <windows.h>
// after windows.h
#include <commctrl.h>

#include <string>

#include "window/frmMain.h"

namespace {

// Layout measures are in twips; converting at the fixed kBaseDpi, not the monitor's DPI, gives the
// same pixel geometry on each display.
int Px(int twips) { return quorvi::TwipsToPixels(twips, quorvi::kBaseDpi); }

LRESULT CALLBACK FloorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Widens byte by byte with no decoding, so the text must be ASCII: a multi-byte UTF-8 character
// would become several wrong ones.
std::wstring Wide(std::string_view text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  INITCOMMONCONTROLSEX common{sizeof common, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&common);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = FloorProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // A system colour passed as a class brush must be its index plus one, so that index 0 isn't
  // taken for no brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"Floor";
  RegisterClassExW(&wc);

  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);

  const quorvi::FormLayout& layout = quorvi::frmMain::Layout();
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT outer{0, 0, Px(layout.clientWidth), Px(layout.clientHeight)};
  // Grows the client rectangle by the frame and caption. Left and top turn negative, so the
  // window's size below is a difference of edges.
  AdjustWindowRectEx(&outer, style, FALSE, 0);
  HWND window = CreateWindowExW(0, L"Floor", L"Floor", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                outer.right - outer.left, outer.bottom - outer.top, nullptr,
                                nullptr, instance, nullptr);
  int id = 100;
  for (const quorvi::ControlRow& c : layout.controls) {
    const wchar_t* cls = L"BUTTON";
    DWORD cstyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    std::wstring text = Wide(c.text);
    switch (c.kind) {
      case quorvi::ControlKind::ListBox:
        cls = L"LISTBOX";
        cstyle |= LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER;
        break;
      case quorvi::ControlKind::Label:
        cls = L"STATIC";
        // Assigned, not or-ed: a label must lose WS_TABSTOP. SS_NOPREFIX shows an ampersand as it
        // is.
        cstyle = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
        break;
      case quorvi::ControlKind::PushButton:
        cstyle |= BS_PUSHBUTTON;
        break;
      case quorvi::ControlKind::ButtonArrayMember:
        cstyle |= BS_PUSHBUTTON;
        // Array members are captioned with their index; the row's own text is dropped.
        text = std::to_wstring(c.index);
        break;
      case quorvi::ControlKind::DropDownList:
        cls = L"COMBOBOX";
        cstyle |= CBS_DROPDOWNLIST | WS_VSCROLL;
        break;
    }
    HWND hwnd = CreateWindowExW(
        c.kind == quorvi::ControlKind::ListBox ? WS_EX_CLIENTEDGE : 0, cls, text.c_str(), cstyle,
        Px(c.left), Px(c.top), Px(c.width), Px(c.height), window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), instance, nullptr);
    // Controls don't take ownership of the font, so all share this one handle, which must outlive
    // them.
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (c.kind == quorvi::ControlKind::DropDownList) {
      // CB_ADDSTRING copies the text, so the temporary may die after the call. Without CBS_SORT
      // the order stays 1 to 16, and selecting index 0 shows "1".
      for (int i = 1; i <= 16; ++i)
        SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_wstring(i).c_str()));
      SendMessageW(hwnd, CB_SETCURSEL, 0, 0);
    }
  }
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  MSG msg;
  // Above zero, not merely non-zero: WM_QUIT gives 0 and an error gives -1, and both must end the
  // loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  DeleteObject(font);
  return 0;
}
