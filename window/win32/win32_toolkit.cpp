#include "window/win32/win32_toolkit.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <string>
#include <vector>

#include "window/dispatch.h"
#include "window/font_fit.h"

namespace quorvi {
namespace {

constexpr wchar_t kFormClass[] = L"QuorviForm";
constexpr int kFirstControlId = 100;  // clear of IDOK and IDCANCEL, which Enter and Esc send

std::string Narrow(const std::wstring& text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes,
                      nullptr, nullptr);
  return out;
}

std::wstring TextOf(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Newer DPI functions, looked up so that the program still starts where they are missing.
template <typename F>
F User32(const char* name) {
  return reinterpret_cast<F>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

UINT DpiOf(HWND hwnd) {
  static const auto forWindow = User32<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  if (forWindow && hwnd) return forWindow(hwnd);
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
  if (!(forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)))
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  return metrics.lfMessageFont;
}

RECT WindowRectFor(int clientWidth, int clientHeight, DWORD style, UINT dpi) {
  RECT r{0, 0, clientWidth, clientHeight};
  static const auto forDpi =
      User32<BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  if (!(forDpi && forDpi(&r, style, FALSE, 0, dpi))) AdjustWindowRectEx(&r, style, FALSE, 0);
  return r;
}

int ButtonOf(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
      return vbLeftButton;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP:
      return vbRightButton;
    default:
      return vbMiddleButton;
  }
}

int ShiftOf(WPARAM keys) {
  return (keys & MK_SHIFT ? 1 : 0) | (keys & MK_CONTROL ? 2 : 0) |
         (GetKeyState(VK_MENU) < 0 ? 4 : 0);
}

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
    if (sel == CB_ERR) return {};
    std::wstring text(static_cast<std::size_t>(SendMessageW(hwnd, CB_GETLBTEXTLEN, sel, 0)) + 1,
                      L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(hwnd, CB_GETLBTEXT, sel, reinterpret_cast<LPARAM>(text.data()))));
    return Narrow(text);
  }
};

class Win32Buttons : public ButtonArray {
 public:
  std::vector<HWND> keys;
  int UBound() const override { return static_cast<int>(keys.size()) - 1; }
  void Caption(int index, std::string_view text) override {
    SetWindowTextW(keys.at(static_cast<std::size_t>(index)), Widen(text).c_str());
  }
};

}  // namespace

std::wstring Widen(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  const int chars =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(chars), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), chars);
  return out;
}

struct Win32Toolkit::Form {
  const FormLayout* layout = nullptr;
  FormEvents* events = nullptr;
  HWND window = nullptr;
  std::vector<HWND> controls;  // one per layout row
  Win32ListBox list;
  Win32ComboBox combo;
  Win32Buttons keys;
  HFONT font = nullptr;
  UINT dpi = kBaseDpi;

  ~Form() {
    if (window) DestroyWindow(window);
    if (font) DeleteObject(font);
  }

  int Px(int twips) const { return TwipsToPixels(twips, static_cast<int>(dpi)); }

  // Places every control from the table at the current DPI and fits the font.
  void Layout() {
    for (std::size_t i = 0; i < controls.size(); ++i) {
      const ControlRow& c = layout->controls[i];
      int height = Px(c.height);
      // A drop-down list's height is that of its open list; its field follows the font.
      if (c.kind == ControlKind::DropDownList) height += Px(c.height) * 8;
      SetWindowPos(controls[i], nullptr, Px(c.left), Px(c.top), Px(c.width), height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
    FitFont();
  }

  void FitFont() {
    LOGFONTW base = MessageFont(dpi);
    const int start = std::max(60, MulDiv(std::abs(base.lfHeight), 720, static_cast<int>(dpi)));
    std::vector<CaptionBox> boxes;
    for (std::size_t i = 0; i < controls.size(); ++i) {
      const ControlRow& c = layout->controls[i];
      if (c.kind == ControlKind::ListBox) continue;
      std::vector<std::wstring> texts;
      if (c.kind == ControlKind::DropDownList) {
        const auto n = SendMessageW(controls[i], CB_GETCOUNT, 0, 0);
        for (LRESULT k = 0; k < n; ++k) {
          std::wstring t(
              static_cast<std::size_t>(SendMessageW(controls[i], CB_GETLBTEXTLEN, k, 0)) + 1,
              L'\0');
          t.resize(static_cast<std::size_t>(
              SendMessageW(controls[i], CB_GETLBTEXT, k, reinterpret_cast<LPARAM>(t.data()))));
          texts.push_back(t);
        }
      } else {
        texts.push_back(TextOf(controls[i]));
      }
      for (const auto& t : texts) boxes.push_back({c.kind, Narrow(t), Px(c.width), Px(c.height)});
    }
    HDC dc = GetDC(window);
    const int edge = GetSystemMetrics(SM_CXEDGE);
    const int size = FitFontSize(boxes, start, 60, [&](const CaptionBox& box, int tenths) {
      LOGFONTW lf = base;
      lf.lfHeight = -MulDiv(tenths, static_cast<int>(dpi), 720);
      HFONT f = CreateFontIndirectW(&lf);
      HGDIOBJ old = SelectObject(dc, f);
      const std::wstring text = Widen(box.text);
      SIZE extent{};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
      TEXTMETRICW tm{};
      GetTextMetricsW(dc, &tm);
      SelectObject(dc, old);
      DeleteObject(f);
      switch (box.kind) {
        case ControlKind::PushButton:
        case ControlKind::ButtonArrayMember:
          return TextExtent{extent.cx + 6 * edge, tm.tmHeight + 4 * edge};
        case ControlKind::DropDownList:
          return TextExtent{extent.cx + GetSystemMetrics(SM_CXVSCROLL) + 6 * edge,
                            tm.tmHeight + 2 * edge};
        default:
          return TextExtent{extent.cx, tm.tmHeight};
      }
    });
    ReleaseDC(window, dc);
    base.lfHeight = -MulDiv(size, static_cast<int>(dpi), 720);
    HFONT fitted = CreateFontIndirectW(&base);
    for (HWND c : controls) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(fitted), TRUE);
    if (font) DeleteObject(font);
    font = fitted;
    for (std::size_t i = 0; i < controls.size(); ++i)
      if (layout->controls[i].kind == ControlKind::DropDownList)
        SendMessageW(controls[i], CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
                     std::max(1, Px(layout->controls[i].height) - 6));
  }

  static LRESULT CALLBACK KeyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                  UINT_PTR index, DWORD_PTR self) {
    auto* form = reinterpret_cast<Form*>(self);
    const auto key = static_cast<std::int16_t>(index);
    const float twipsX = PixelsToTwips(GET_X_LPARAM(lParam), static_cast<int>(form->dpi));
    const float twipsY = PixelsToTwips(GET_Y_LPARAM(lParam), static_cast<int>(form->dpi));
    switch (message) {
      // A double click's second press arrives as ...DBLCLK: it is a press all the same.
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONDBLCLK:
      case WM_MBUTTONDOWN:
      case WM_MBUTTONDBLCLK: {
        const int button = ButtonOf(message), shift = ShiftOf(wParam);
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        SetCapture(hwnd);  // the release comes back here, wherever the pointer went
        RunHandler("Command1_MouseDown",
                   [&] { form->events->Command1_MouseDown(key, button, shift, twipsX, twipsY); });
        return result;
      }
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
      case WM_MBUTTONUP: {
        const int button = ButtonOf(message), shift = ShiftOf(wParam);
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        if ((wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0 && GetCapture() == hwnd)
          ReleaseCapture();
        RunHandler("Command1_MouseUp",
                   [&] { form->events->Command1_MouseUp(key, button, shift, twipsX, twipsY); });
        return result;
      }
      default:
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
  }

  static LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* form = reinterpret_cast<Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
      case WM_COMMAND:
        if (form && HIWORD(wParam) == BN_CLICKED) {
          const int row = LOWORD(wParam) - kFirstControlId;
          // Keys play only from the mouse; their keyboard clicks are not handled.
          if (row >= 0 && static_cast<std::size_t>(row) < form->controls.size() &&
              form->layout->controls[static_cast<std::size_t>(row)].kind == ControlKind::PushButton)
            RunHandler("btnOpenOutputDevice_Click",
                       [&] { form->events->btnOpenOutputDevice_Click(); });
        }
        return 0;
      case WM_DPICHANGED:
        if (form) {
          form->dpi = HIWORD(wParam);
          const RECT* r = reinterpret_cast<const RECT*>(lParam);
          SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
          form->Layout();
        }
        return 0;
      case WM_CLOSE: {
        int cancel = 0;
        if (form) RunHandler("Form_Unload", [&] { form->events->Form_Unload(cancel); });
        if (cancel == 0) DestroyWindow(hwnd);
        return 0;
      }
      case WM_DESTROY:
        if (form) form->window = nullptr;
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
  }
};

Win32Toolkit::Win32Toolkit(HINSTANCE instance) : instance_(instance) {
  INITCOMMONCONTROLSEX common{sizeof common, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&common);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Form::FormProc;
  wc.hInstance = instance_;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kFormClass;
  RegisterClassExW(&wc);
}

Win32Toolkit::~Win32Toolkit() = default;

HWND Win32Toolkit::Control(std::size_t row) const {
  return form_ ? form_->controls.at(row) : nullptr;
}

HWND Win32Toolkit::Create(const FormLayout& layout, FormEvents& events) {
  form_ = std::make_unique<Form>();
  Form& f = *form_;
  f.layout = &layout;
  f.events = &events;
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  f.window = CreateWindowExW(0, kFormClass, Widen(layout.caption).c_str(), style, CW_USEDEFAULT,
                             CW_USEDEFAULT, 100, 100, nullptr, nullptr, instance_, nullptr);
  SetWindowLongPtrW(f.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&f));
  f.dpi = DpiOf(f.window);
  const RECT outer =
      WindowRectFor(f.Px(layout.clientWidth), f.Px(layout.clientHeight), style, f.dpi);
  SetWindowPos(f.window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);

  // Created in table order, which is also the tab order.
  for (std::size_t i = 0; i < layout.controls.size(); ++i) {
    const ControlRow& c = layout.controls[i];
    const wchar_t* cls = L"BUTTON";
    DWORD cstyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    switch (c.kind) {
      case ControlKind::ListBox:
        cls = L"LISTBOX";
        cstyle |= LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER;
        break;
      case ControlKind::Label:
        cls = L"STATIC";
        cstyle = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
        break;
      case ControlKind::PushButton:
      case ControlKind::ButtonArrayMember:
        cstyle |= BS_PUSHBUTTON;
        break;
      case ControlKind::DropDownList:
        cls = L"COMBOBOX";
        cstyle |= CBS_DROPDOWNLIST | WS_VSCROLL;
        break;
    }
    HWND hwnd = CreateWindowExW(
        c.kind == ControlKind::ListBox ? WS_EX_CLIENTEDGE : 0, cls, Widen(c.text).c_str(), cstyle,
        0, 0, 10, 10, f.window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + static_cast<int>(i))),
        instance_, nullptr);
    f.controls.push_back(hwnd);
    if (c.kind == ControlKind::ListBox) f.list.hwnd = hwnd;
    if (c.kind == ControlKind::DropDownList) f.combo.hwnd = hwnd;
    if (c.kind == ControlKind::ButtonArrayMember) {
      f.keys.keys.push_back(hwnd);
      SetWindowSubclass(hwnd, &Form::KeyProc, static_cast<UINT_PTR>(c.index),
                        reinterpret_cast<DWORD_PTR>(&f));
    }
  }
  FormControls controls{f.list, f.combo, f.keys};
  RunHandler("Form_Load", [&] { events.Form_Load(controls); });
  f.Layout();
  ShowWindow(f.window, SW_SHOWNORMAL);
  UpdateWindow(f.window);
  SetFocus(f.controls.front());
  return f.window;
}

void Win32Toolkit::Deliver(MSG& msg) {
  // Tab, the arrow keys, Space and Enter move and press as in a dialog.
  if (form_ && form_->window && IsDialogMessageW(form_->window, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

bool Win32Toolkit::Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) return false;
    Deliver(msg);
  }
  return true;
}

int Win32Toolkit::Run(const FormLayout& layout, FormEvents& events) {
  Create(layout, events);
  MSG msg;
  BOOL got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
    if (got == -1) return 1;
    Deliver(msg);
  }
  return static_cast<int>(msg.wParam);
}

void Win32Toolkit::MsgBox(std::string_view text, MsgBoxIcon icon, std::string_view title) {
  HWND owner = form_ ? form_->window : nullptr;  // the owner takes no input while the box is up
  MessageBoxW(owner, Widen(text).c_str(), Widen(title).c_str(),
              MB_OK | (icon == MsgBoxIcon::Critical ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace quorvi
