// SPDX-License-Identifier: MIT
#include "window/win32/win32_controls.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

namespace quorvi {

// Wraps the Win32 calls needed to build, measure, read and paint standard controls, with text kept
// as UTF-8 outside and UTF-16 inside. Newer DPI functions are looked up at run time, kept in local
// statics, and backed by older calls when the lookup gives null. Control creation turns a layout
// row into a window class and styles, while the chrome measurement tells how much of a control's
// size its caption cannot use. Label painting reads the text back from the window and lines it up
// with a neighbouring drop-down list through the text band. Mouse messages and key states are
// reduced to the button and shift values that the form's events carry.
std::wstring Widen(std::string_view text) {
  const int chars =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(chars), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), chars);
  return out;
}

namespace win32 {
namespace {

// Newer DPI functions, looked up so that the program still starts where they are missing.
template <typename F>
F User32(const char* name) {
  // Null when user32 has no such export, so a caller tests the pointer before calling through it.
  return reinterpret_cast<F>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// Where a label's text goes inside its rectangle: at the top, or, beside a drop-down list,
// level with the list's field text. Only that band is painted, so that a label never
// covers a neighbour it overlaps.
RECT TextBand(HWND label, HWND beside, int textHeight) {
  RECT client;
  GetClientRect(label, &client);
  int top = 0;
  if (beside) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    if (GetComboBoxInfo(beside, &info)) {
      // The field's middle is in the list's coordinates and has to be mapped into the label's
      // before it can be used as a top.
      POINT centre{0, (info.rcItem.top + info.rcItem.bottom) / 2};
      MapWindowPoints(beside, label, &centre, 1);
      // With a client height of 40, a text height of 16 and a centre at 20, top is 12 and the band
      // runs from 12 to 28. The inner max keeps the upper bound from going below 0 when the text
      // is taller than the label, because std::clamp needs its bounds in order.
      top = std::clamp(static_cast<int>(centre.y) - textHeight / 2, 0,
                       std::max(0, static_cast<int>(client.bottom) - textHeight));
    }
  }
  return {0, top, client.right, std::min(static_cast<int>(client.bottom), top + textHeight)};
}

}  // namespace

// The first call only counts the bytes, the second fills the string. The length is passed
// explicitly, so no terminator is counted or stored.
std::string Narrow(const std::wstring& text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes,
                      nullptr, nullptr);
  return out;
}

// The extra character is room for the terminator that GetWindowTextW writes. The reported length
// may exceed the real one, so the string is cut to the count actually copied.
std::wstring TextOf(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The index must be that of an existing entry. As in TextOf, one more character is reserved for
// the terminator and then trimmed off.
std::wstring ComboEntry(HWND combo, WPARAM index) {
  std::wstring text(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, index, 0)) + 1,
                    L'\0');
  text.resize(static_cast<std::size_t>(
      SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

// The window's DPI; without a window, the system's.
UINT DpiOf(HWND hwnd) {
  static const auto forWindow = User32<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  if (forWindow && hwnd) return forWindow(hwnd);
  static const auto forSystem = User32<UINT(WINAPI*)()>("GetDpiForSystem");
  if (forSystem && !hwnd) return forSystem();  // without a screen DC to get and give back
  // Reached when the lookup that suits the argument gave null; the screen's DPI then stands in,
  // even for a given window.
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return static_cast<UINT>(dpi);
}

LOGFONTW MessageFont(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  static const auto forDpi =
      User32<BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT)>("SystemParametersInfoForDpi");
  // The older call takes no DPI, so on that path the font's height does not follow the dpi
  // argument.
  if (!(forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)))
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  return metrics.lfMessageFont;
}

// The client area is placed at the origin, so the frame can push left and top below zero; the
// outer size is right - left by bottom - top. FALSE means the window has no menu bar.
RECT WindowRectFor(int clientWidth, int clientHeight, DWORD style, UINT dpi) {
  RECT r{0, 0, clientWidth, clientHeight};
  static const auto forDpi =
      User32<BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  if (!(forDpi && forDpi(&r, style, FALSE, 0, dpi))) AdjustWindowRectEx(&r, style, FALSE, 0);
  return r;
}

// A double-click message replaces the second press of a quick pair, so it counts as a press;
// otherwise that press would be missing while its release still arrived.
std::optional<MouseButtonEvent> MouseButtonOf(UINT message, WPARAM wParam) {
  const WPARAM x = GET_XBUTTON_WPARAM(wParam) == XBUTTON1 ? MK_XBUTTON1 : MK_XBUTTON2;
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      return MouseButtonEvent{true, MK_LBUTTON, vbLeftButton};
    case WM_LBUTTONUP:
      return MouseButtonEvent{false, MK_LBUTTON, vbLeftButton};
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      return MouseButtonEvent{true, MK_RBUTTON, vbRightButton};
    case WM_RBUTTONUP:
      return MouseButtonEvent{false, MK_RBUTTON, vbRightButton};
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      return MouseButtonEvent{true, MK_MBUTTON, vbMiddleButton};
    case WM_MBUTTONUP:
      return MouseButtonEvent{false, MK_MBUTTON, vbMiddleButton};
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
      return MouseButtonEvent{true, x, kXButton};
    case WM_XBUTTONUP:
      return MouseButtonEvent{false, x, kXButton};
    default:
      return std::nullopt;
  }
}

// The shift keys as a mouse message gives them; Alt is read from the keyboard.
int ShiftOf(WPARAM keys) {
  // Shift and Alt together give 1 | 4 = 5. GetKeyState is negative while the key is down.
  return (keys & MK_SHIFT ? 1 : 0) | (keys & MK_CONTROL ? 2 : 0) |
         (GetKeyState(VK_MENU) < 0 ? 4 : 0);
}

// Rebuilds the key flags of a mouse message from the keyboard, so that ShiftOf alone holds the
// mapping.
int ShiftState() {
  return ShiftOf((GetKeyState(VK_SHIFT) < 0 ? MK_SHIFT : 0) |
                 (GetKeyState(VK_CONTROL) < 0 ? MK_CONTROL : 0));
}

HWND CreateControl(const ControlRow& c, const RECT& r, HWND parent, int id, HINSTANCE instance) {
  const wchar_t* cls = L"BUTTON";
  DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  DWORD exStyle = 0;
  switch (c.kind) {
    case ControlKind::ListBox:
      cls = L"LISTBOX";
      // LBS_NOINTEGRALHEIGHT keeps the height from the layout instead of shrinking the list to
      // whole rows.
      style |= LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER;
      exStyle = WS_EX_CLIENTEDGE;
      break;
    case ControlKind::Label:
      cls = L"STATIC";
      // Assigned, not added, which drops WS_TABSTOP: a label takes no tab stop. SS_NOPREFIX shows
      // an ampersand as itself.
      style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
      break;
    case ControlKind::PushButton:
    case ControlKind::ButtonArrayMember:
      style |= BS_PUSHBUTTON;
      break;
    case ControlKind::DropDownList:
      cls = L"COMBOBOX";
      style |= CBS_DROPDOWNLIST | WS_VSCROLL;
      break;
  }
  // For a child window the menu argument carries the control's id.
  return CreateWindowExW(exStyle, cls, Widen(c.text).c_str(), style, r.left, r.top,
                         r.right - r.left, r.bottom - r.top, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

SIZE ChromeOf(ControlKind kind, HWND control, int widthPx, UINT dpi) {
  const int edge = GetSystemMetrics(SM_CXEDGE);
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::ButtonArrayMember: {
      // The focus rectangle is drawn an edge's width in (scaled with the DPI); the caption
      // keeps two pixels clear of its line on either side.
      const int focus = MulDiv(edge, static_cast<int>(dpi), kBaseDpi);
      // The 3 is the focus line's own pixel plus the two clear ones. With an edge of 2 and a dpi
      // of twice kBaseDpi, focus is 4 and the result is 14 by 8.
      return {2 * (focus + 3), 4 * edge};
    }
    case ControlKind::DropDownList: {
      COMBOBOXINFO info{};
      info.cbSize = sizeof info;
      // A list 100 pixels wide whose field runs from 4 to 80 leaves 24 for the chrome.
      if (GetComboBoxInfo(control, &info))  // the field's text rectangle
        return {widthPx - (info.rcItem.right - info.rcItem.left), 2 * edge};
      return {GetSystemMetrics(SM_CXVSCROLL) + 6 * edge, 2 * edge};
    }
    default:
      return {0, 0};
  }
}

void PaintLabel(HWND label, HWND beside) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(label, &ps);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  RECT band = TextBand(label, beside, tm.tmHeight);
  // The parent picks the colours, as for any static control.
  auto brush = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(label), WM_CTLCOLORSTATIC,
                                                     reinterpret_cast<WPARAM>(dc),
                                                     reinterpret_cast<LPARAM>(label)));
  if (brush) FillRect(dc, &band, brush);
  SetBkMode(dc, TRANSPARENT);
  const std::wstring text = TextOf(label);
  // Where even the smallest size is too wide, the letters stand a pixel closer.
  SIZE extent{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  // The band starts at 0, so its right edge is the width available. Twenty characters measuring
  // 105 pixels come to about 85 this way.
  if (extent.cx > band.right) SetTextCharacterExtra(dc, -1);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &band,
            DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
  // The label's font must be out of the DC before EndPaint releases it.
  SelectObject(dc, old);
  EndPaint(label, &ps);
}

}  // namespace win32
}  // namespace quorvi
