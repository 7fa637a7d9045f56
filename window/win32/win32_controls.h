// SPDX-License-Identifier: MIT
#pragma once
// The native controls behind the toolkit's control interfaces, and what the form asks of
// them: their creation, texts, frames and label painting, the mouse buttons a key's
// messages carry, and the display's DPI and message font.

#include <windows.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window/font_fit.h"
#include "window/layout.h"
#include "window/toolkit.h"
#include "window/win32/win32_toolkit.h"

namespace quorvi::win32 {

// UTF-16 to UTF-8.
std::string Narrow(const std::wstring& text);
std::wstring TextOf(HWND hwnd);
// A drop-down list's entry.
std::wstring ComboEntry(HWND combo, WPARAM index);

// The window's DPI; without a window, the system's.
UINT DpiOf(HWND hwnd);
LOGFONTW MessageFont(UINT dpi);
// The outer size of a window with this client area.
RECT WindowRectFor(int clientWidth, int clientHeight, DWORD style, UINT dpi);

// The X buttons have no value of their own in the toolkit seam; they play with Button 0,
// which no handler looks at.
inline constexpr int kXButton = 0;

// A press or release of one mouse button, as a key's message tells it.
struct MouseButtonEvent {
  bool press;  // a double click's second press arrives as ...DBLCLK: a press all the same
  WPARAM bit;  // the button's MK_ flag, to tell which presses are still held
  int button;  // the value the toolkit seam gives it
};

std::optional<MouseButtonEvent> MouseButtonOf(UINT message, WPARAM wParam);

inline constexpr std::array<MouseButtonEvent, 5> kButtons = {{{false, MK_LBUTTON, vbLeftButton},
                                                              {false, MK_RBUTTON, vbRightButton},
                                                              {false, MK_MBUTTON, vbMiddleButton},
                                                              {false, MK_XBUTTON1, kXButton},
                                                              {false, MK_XBUTTON2, kXButton}}};

// The shift keys as a mouse message gives them; Alt is read from the keyboard.
int ShiftOf(WPARAM keys);
int ShiftState();

// A control of the table's kind, made at its final place, so that nothing moves or
// repaints before the first show.
HWND CreateControl(const ControlRow& c, const RECT& r, HWND parent, int id, HINSTANCE instance);

// What a control's frame takes from its box around the text, in pixels.
SIZE ChromeOf(ControlKind kind, HWND control, int widthPx, UINT dpi);

// Paints a label's text; beside is the drop-down list it sits next to, or nullptr.
void PaintLabel(HWND label, HWND beside);

// Measures texts on one DC, selecting a font only when it changes.
class TextMeter {
 public:
  explicit TextMeter(HWND window)
      : window_(window), dc_(GetDC(window)), original_(GetCurrentObject(dc_, OBJ_FONT)) {}
  ~TextMeter() {
    SelectObject(dc_, original_);
    ReleaseDC(window_, dc_);
  }
  TextMeter(const TextMeter&) = delete;
  TextMeter& operator=(const TextMeter&) = delete;

  // What a control whose frame takes chrome needs to show text whole in font.
  TextExtent Need(HFONT font, const std::string& text, SIZE chrome) {
    if (font != font_) {
      SelectObject(dc_, font);
      font_ = font;
      TEXTMETRICW tm{};
      GetTextMetricsW(dc_, &tm);
      height_ = tm.tmHeight;
    }
    const std::wstring wide = Widen(text);
    SIZE extent{};
    GetTextExtentPoint32W(dc_, wide.c_str(), static_cast<int>(wide.size()), &extent);
    return {extent.cx + chrome.cx, height_ + chrome.cy};
  }

 private:
  HWND window_;
  HDC dc_;
  HGDIOBJ original_;
  HFONT font_ = nullptr;
  int height_ = 0;
};

class Win32ListBox : public ListBox {
 public:
  HWND hwnd = nullptr;
  int newIndex = -1;
  void Clear() override {
    SendMessageW(hwnd, LB_RESETCONTENT, 0, 0);
    newIndex = -1;
  }
  void AddItem(std::string_view text) override {
    const std::wstring wide = Widen(text);
    newIndex = static_cast<int>(
        SendMessageW(hwnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str())));
  }
  int NewIndex() const override { return newIndex; }
  std::int32_t ItemData(int index) const override {
    return static_cast<std::int32_t>(
        SendMessageW(hwnd, LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
  }
  void ItemData(int index, std::int32_t value) override {
    SendMessageW(hwnd, LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(value));
  }
  int ListIndex() const override {
    const auto sel = SendMessageW(hwnd, LB_GETCURSEL, 0, 0);
    return sel == LB_ERR ? -1 : static_cast<int>(sel);
  }
};

class Win32ComboBox : public ComboBox {
 public:
  HWND hwnd = nullptr;
  void Clear() override { SendMessageW(hwnd, CB_RESETCONTENT, 0, 0); }
  void AddItem(std::string_view text) override {
    const std::wstring wide = Widen(text);
    SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  }
  void ListIndex(int index) override {
    SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  std::string Text() const override {
    const auto sel = SendMessageW(hwnd, CB_GETCURSEL, 0, 0);
    return sel == CB_ERR ? std::string() : Narrow(ComboEntry(hwnd, static_cast<WPARAM>(sel)));
  }
};

class Win32Buttons : public ButtonArray {
 public:
  std::vector<HWND> keys;
  int UBound() const override { return static_cast<int>(keys.size()) - 1; }
  void Caption(int index, std::string_view text) override {
    SetWindowTextW(keys.at(static_cast<std::size_t>(index)), Widen(text).c_str());
  }
  void LetGo() override {
    if (letGo) letGo();
  }
  std::function<void()> letGo;  // the form's: it knows which keys are held
};

}  // namespace quorvi::win32
