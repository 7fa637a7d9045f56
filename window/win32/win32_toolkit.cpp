// SPDX-License-Identifier: MIT
#include "window/win32/win32_toolkit.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "window/dispatch.h"
#include "window/font_fit.h"
#include "window/win32/win32_controls.h"

namespace quorvi {
namespace {

using namespace win32;

constexpr wchar_t kFormClass[] = L"QuorviForm";
constexpr int kFirstControlId = 100;  // clear of IDOK and IDCANCEL, which Enter and Esc send
constexpr int kSmallestFont = 70;     // tenths of a point: no caption is shrunk below 7 pt

}  // namespace

struct Win32Toolkit::Form {
  static constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

  const FormLayout* layout = nullptr;
  FormEvents* events = nullptr;
  HWND window = nullptr;
  std::vector<HWND> controls;  // one per layout row, in the table's order
  std::vector<WNDPROC> procs;  // per control the form took over: its class's own procedure
  Win32ListBox list;
  Win32ComboBox combo;
  Win32Buttons keys;
  std::vector<WPARAM> held;    // per key: the MK_ flags of its presses not yet released
  bool releasing = false;      // a key is giving up its capture itself
  bool live = true;            // events are raised until Unload
  bool waiting = false;        // inside a wait for a driver: events go back to the queue
  std::map<int, HFONT> fonts;  // by size in tenths of a point, shared by the controls
  UINT fontDpi = 0;            // the DPI the fonts were made for
  std::vector<HFONT> shown;    // per control: the font it was given
  UINT dpi = kBaseDpi;

  ~Form() {
    live = false;
    if (window) DestroyWindow(window);
    for (const auto& [size, font] : fonts) DeleteObject(font);
  }

  int Px(int twips) const { return TwipsToPixels(twips, static_cast<int>(dpi)); }
  const ControlRow& RowOf(std::size_t row) const { return layout->controls[row]; }

  // The control's rectangle; a drop-down list's height is that of its open list, while its
  // field keeps the table's height.
  RECT BoundsOf(const ControlRow& c) const {
    int height = Px(c.height);
    if (c.kind == ControlKind::DropDownList) height += Px(c.height) * 8;
    return {Px(c.left), Px(c.top), Px(c.left) + Px(c.width), Px(c.top) + height};
  }

  void CreateFrame(HINSTANCE instance) {
    dpi = DpiOf(nullptr);
    RECT outer = WindowRectFor(Px(layout->clientWidth), Px(layout->clientHeight), kStyle, dpi);
    window = CreateWindowExW(0, kFormClass, Widen(layout->caption).c_str(), kStyle, CW_USEDEFAULT,
                             CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top,
                             nullptr, nullptr, instance, nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // A window that opens on a screen of another DPI than the system's is sized for it.
    if (const UINT own = DpiOf(window); own != dpi) {
      dpi = own;
      outer = WindowRectFor(Px(layout->clientWidth), Px(layout->clientHeight), kStyle, dpi);
      SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                   SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    }
  }

  // A label names the control before it in the table. It is created just before that
  // control, so that screen readers, which look at the window before a control, find it;
  // labels take no focus, so the tab order stays the table's.
  std::vector<std::size_t> CreationOrder() const {
    std::vector<std::size_t> order;
    const std::size_t n = layout->controls.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (RowOf(i).kind == ControlKind::Label && i > 0) continue;  // placed with its control
      if (i + 1 < n && RowOf(i + 1).kind == ControlKind::Label) order.push_back(i + 1);
      order.push_back(i);
    }
    return order;
  }

  // Each control starts with the message font, which most keep: a font given after Load
  // would have every control lay its contents out again.
  void CreateControls(HINSTANCE instance) {
    controls.assign(layout->controls.size(), nullptr);
    shown.assign(controls.size(), nullptr);
    procs.assign(controls.size(), nullptr);
    held.clear();
    const BaseFont base = BaseFontNow();
    fontDpi = dpi;
    HFONT font = FontOfSize(base.font, base.size, base.size);
    for (std::size_t row : CreationOrder()) {
      controls[row] = CreateControl(row, instance);
      GiveFont(row, font, false);
    }
    for (std::size_t row = 0; row < controls.size(); ++row) {
      const ControlRow& c = RowOf(row);
      if (c.kind == ControlKind::ListBox) list.hwnd = controls[row];
      if (c.kind == ControlKind::DropDownList) combo.hwnd = controls[row];
      if (c.kind == ControlKind::Label) TakeOver(row, &Form::LabelProc);
      if (c.kind == ControlKind::ButtonArrayMember) {
        keys.keys.push_back(controls[row]);
        held.resize(std::max(held.size(), static_cast<std::size_t>(c.index) + 1));
        TakeOver(row, &Form::KeyProc);
      }
    }
    keys.letGo = [this] { LetGoOfKeys(); };
  }

  // Every key held lets go: its releases are raised now, and it gives up the pointer (and
  // with it its pressed look), so that its real release raises nothing.
  void LetGoOfKeys() {
    for (std::size_t i = 0; i < keys.keys.size(); ++i) {
      HWND key = keys.keys[i];
      const auto index = static_cast<std::int16_t>(RowOf(RowOfControl(key)).index);
      if (held[static_cast<std::size_t>(index)] == 0) continue;
      ReleaseHeld(key, index);
      if (GetCapture() == key) ReleaseCapture();
    }
  }

  // The form's procedure sees the control's messages first. Set in the window itself:
  // SetWindowSubclass keeps its list in a window property, which Wine fetches from its
  // server for every message the control gets.
  void TakeOver(std::size_t row, WNDPROC proc) {
    SetWindowLongPtrW(controls[row], GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    procs[row] = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(controls[row], GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
  }

  // The form and the table row of a control it took over.
  static Form& FormOf(HWND control) {
    return *reinterpret_cast<Form*>(GetWindowLongPtrW(control, GWLP_USERDATA));
  }
  static std::size_t RowOfControl(HWND control) {
    return static_cast<std::size_t>(GetWindowLongPtrW(control, GWLP_ID) - kFirstControlId);
  }
  LRESULT PassOn(HWND control, UINT message, WPARAM wParam, LPARAM lParam) const {
    return CallWindowProcW(procs[RowOfControl(control)], control, message, wParam, lParam);
  }

  HWND CreateControl(std::size_t row, HINSTANCE instance) const {
    return win32::CreateControl(RowOf(row), BoundsOf(RowOf(row)), window,
                                kFirstControlId + static_cast<int>(row), instance);
  }

  // Places every control from the table at the current DPI.
  void PlaceControls() {
    for (std::size_t row = 0; row < controls.size(); ++row) {
      const RECT r = BoundsOf(RowOf(row));
      SetWindowPos(controls[row], nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }

  // The texts a control shows: its caption, or every entry of a drop-down list.
  std::vector<CaptionBox> CaptionsOf(std::size_t row) const {
    const ControlRow& c = RowOf(row);
    std::vector<CaptionBox> boxes;
    const auto add = [&](const std::wstring& text) {
      boxes.push_back({c.kind, Narrow(text), Px(c.width), Px(c.height)});
    };
    if (c.kind == ControlKind::DropDownList) {
      const auto n = SendMessageW(controls[row], CB_GETCOUNT, 0, 0);
      for (LRESULT k = 0; k < n; ++k) add(ComboEntry(controls[row], static_cast<WPARAM>(k)));
    } else if (c.kind != ControlKind::ListBox) {
      add(TextOf(controls[row]));
    }
    return boxes;
  }

  struct BaseFont {
    LOGFONTW font;
    int size;  // tenths of a point
  };
  BaseFont BaseFontNow() const {
    const LOGFONTW font = MessageFont(dpi);
    return {font, MulDiv(std::abs(font.lfHeight), 720, static_cast<int>(dpi))};
  }

  // The message font at size tenths of a point; at its own size, exactly the system's.
  HFONT FontOfSize(const LOGFONTW& base, int baseSize, int tenths) {
    auto [it, added] = fonts.try_emplace(tenths, nullptr);
    if (added) {
      LOGFONTW lf = base;
      if (tenths != baseSize) lf.lfHeight = -MulDiv(tenths, static_cast<int>(dpi), 720);
      it->second = CreateFontIndirectW(&lf);
    }
    return it->second;
  }

  SIZE ChromeOf(std::size_t row) const {
    return win32::ChromeOf(RowOf(row).kind, controls[row], Px(RowOf(row).width), dpi);
  }

  // Every control gets the message font at its size, smaller only where its own texts do
  // not fit its box, and never below 7 pt.
  void FitFonts(bool redraw) {
    const BaseFont fromSystem = BaseFontNow();
    const LOGFONTW& base = fromSystem.font;
    const int baseSize = fromSystem.size;
    const int floor = std::min(kSmallestFont, baseSize);
    std::map<int, HFONT> previous;
    if (fontDpi != dpi) {
      previous.swap(fonts);  // still selected into the controls until they get their new one
      fontDpi = dpi;
    }
    std::vector<int> sizes(controls.size(), baseSize);
    {
      TextMeter meter(window);
      for (std::size_t row = 0; row < controls.size(); ++row) {
        const SIZE chrome = ChromeOf(row);
        // Native controls draw their own text: their letters keep their spacing.
        sizes[row] = FitCaption(
                         CaptionsOf(row), baseSize, floor,
                         [&](const CaptionBox& box, int tenths, double) {
                           return meter.Need(FontOfSize(base, baseSize, tenths), box.text, chrome);
                         },
                         LetterSpacing::Fixed)
                         .size;
      }
    }
    for (std::size_t row = 0; row < controls.size(); ++row)
      GiveFont(row, FontOfSize(base, baseSize, sizes[row]), redraw);
    // Sizes that were only measured go again.
    for (auto it = fonts.begin(); it != fonts.end();) {
      if (std::find(sizes.begin(), sizes.end(), it->first) == sizes.end()) {
        DeleteObject(it->second);
        it = fonts.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& [size, font] : previous) DeleteObject(font);
  }

  // A drop-down list's field keeps the table's height in any font.
  void GiveFont(std::size_t row, HFONT font, bool redraw) {
    if (shown[row] == font) return;
    shown[row] = font;
    SendMessageW(controls[row], WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
    if (RowOf(row).kind != ControlKind::DropDownList) return;
    // The font has sized the field already: it is set again only where that height is not
    // the table's, since each size given lays the field and its list out again.
    RECT field;
    GetWindowRect(controls[row], &field);
    const int height = Px(RowOf(row).height);
    if (field.bottom - field.top != height)
      SendMessageW(controls[row], CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
                   std::max(1, height - 6));
  }

  void PaintLabel(HWND label, std::size_t row) const {
    const bool beside = row > 0 && RowOf(row - 1).kind == ControlKind::DropDownList;
    win32::PaintLabel(label, beside ? controls[row - 1] : nullptr);
  }

  void Raise(const char* name, std::int16_t key, const MouseButtonEvent& e, int shift, float x,
             float y) {
    if (!live) return;
    RunHandler(name, [&] {
      if (e.press)
        events->Command1_MouseDown(key, e.button, shift, x, y);
      else
        events->Command1_MouseUp(key, e.button, shift, x, y);
    });
  }

  // The key lost the pointer with buttons still down on it: each of them is released now,
  // and its real release, when it comes, raises nothing.
  void ReleaseHeld(HWND hwnd, std::int16_t key) {
    WPARAM& pressed = held[static_cast<std::size_t>(key)];
    POINT at{};
    GetCursorPos(&at);
    ScreenToClient(hwnd, &at);
    const float x = PixelsToTwips(at.x, static_cast<int>(dpi));
    const float y = PixelsToTwips(at.y, static_cast<int>(dpi));
    for (const MouseButtonEvent& b : kButtons) {
      if ((pressed & b.bit) == 0) continue;
      pressed &= ~b.bit;
      Raise("Command1_MouseUp", key, b, ShiftState(), x, y);
    }
  }

  LRESULT KeyMouse(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, std::int16_t key,
                   const MouseButtonEvent& e) {
    const bool isX = e.button == kXButton;
    const auto passOn = [&]() -> LRESULT {
      // A key has nothing to do with the X buttons' default (browser back and forward).
      return isX ? TRUE : PassOn(hwnd, message, wParam, lParam);
    };
    const float x = PixelsToTwips(GET_X_LPARAM(lParam), static_cast<int>(dpi));
    const float y = PixelsToTwips(GET_Y_LPARAM(lParam), static_cast<int>(dpi));
    WPARAM& pressed = held[static_cast<std::size_t>(key)];
    if (e.press) {
      // The word goes out before the button's own handling (its repaint, the focus).
      pressed |= e.bit;
      Raise("Command1_MouseDown", key, e, ShiftOf(wParam), x, y);
      const LRESULT result = passOn();
      SetCapture(hwnd);  // the release comes back here, wherever the pointer went
      return result;
    }
    // A release whose press went elsewhere, or whose key already lost the pointer.
    if ((pressed & e.bit) == 0) return passOn();
    pressed &= ~e.bit;
    releasing = true;  // the button's own release gives up the capture: not a loss
    const LRESULT result = passOn();
    if (pressed != 0)
      SetCapture(hwnd);  // other buttons are still down on this key
    else if (GetCapture() == hwnd)
      ReleaseCapture();
    releasing = false;
    Raise("Command1_MouseUp", key, e, ShiftOf(wParam), x, y);
    return result;
  }

  // A message sent from elsewhere during a driver's wait that would raise an event comes
  // again once the wait is over.
  bool Deferred(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) const {
    return waiting && PostMessageW(hwnd, message, wParam, lParam);
  }

  static LRESULT CALLBACK KeyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Form& form = FormOf(hwnd);
    if (MouseButtonOf(message, wParam) && form.Deferred(hwnd, message, wParam, lParam)) return 0;
    const auto key = static_cast<std::int16_t>(form.RowOf(RowOfControl(hwnd)).index);
    if (const auto e = MouseButtonOf(message, wParam))
      return form.KeyMouse(hwnd, message, wParam, lParam, key, *e);
    // A box, another window or the window manager took the pointer during a press.
    if (message == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lParam) != hwnd && !form.releasing)
      form.ReleaseHeld(hwnd, key);
    return form.PassOn(hwnd, message, wParam, lParam);
  }

  static LRESULT CALLBACK LabelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const Form& form = FormOf(hwnd);
    if (message != WM_PAINT) return form.PassOn(hwnd, message, wParam, lParam);
    form.PaintLabel(hwnd, RowOfControl(hwnd));
    return 0;
  }

  static LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* form = reinterpret_cast<Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if ((message == WM_COMMAND || message == WM_CLOSE) && form &&
        form->Deferred(hwnd, message, wParam, lParam))
      return 0;
    switch (message) {
      case WM_COMMAND:
        if (form && form->live && HIWORD(wParam) == BN_CLICKED) {
          const int row = LOWORD(wParam) - kFirstControlId;
          // Keys play only from the mouse; their keyboard clicks are not handled.
          if (row >= 0 && static_cast<std::size_t>(row) < form->controls.size() &&
              form->RowOf(static_cast<std::size_t>(row)).kind == ControlKind::PushButton)
            RunHandler("btnOpenOutputDevice_Click",
                       [&] { form->events->btnOpenOutputDevice_Click(); });
        }
        return 0;
      case WM_CANCELMODE:
        // Sent when a box comes up: a key holding the pointer lets it go.
        if (HWND holder = GetCapture(); holder && IsChild(hwnd, holder)) ReleaseCapture();
        return DefWindowProcW(hwnd, message, wParam, lParam);
      case WM_DPICHANGED:
        if (form) {
          form->dpi = HIWORD(wParam);
          const RECT* r = reinterpret_cast<const RECT*>(lParam);
          SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
          form->PlaceControls();
          form->FitFonts(true);
        }
        return 0;
      case WM_CLOSE: {
        int cancel = 0;
        if (form && form->live) {
          RunHandler("Form_Unload", [&] { form->events->Form_Unload(cancel); });
          // The device is closed: a key let go while the window goes sends nothing.
          if (cancel == 0) form->live = false;
        }
        if (cancel == 0) DestroyWindow(hwnd);
        return 0;
      }
      case WM_DESTROY:
        if (form) {
          form->live = false;
          form->window = nullptr;
        }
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
  wc.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(1));  // the program's own, where linked in
  // Its small size is loaded here: left to the class, it is copied from the large one,
  // which under Wine takes longer before the window shows.
  if (wc.hIcon)
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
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
  f.CreateFrame(instance_);
  f.CreateControls(instance_);
  FormControls controls{f.list, f.combo, f.keys};
  RunHandler("Form_Load", [&] { events.Form_Load(controls); });
  f.FitFonts(false);  // nothing is on screen yet: no control repaints for it
  ShowWindow(f.window, SW_SHOWNORMAL);
  UpdateWindow(f.window);
  for (std::size_t row = 0; row < f.controls.size(); ++row)
    if (TakesFocus(layout.controls[row].kind)) {
      SetFocus(f.controls[row]);
      break;
    }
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

WaitHook Win32Toolkit::PaintWhileWaiting() {
  return {[this] {
            Form* form = form_.get();
            if (form) form->waiting = true;
            // Only paints are taken from the queue; the look-up answers sent messages too.
            MSG msg;
            for (int i = 0; i < 64 && PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE);
                 ++i)
              DispatchMessageW(&msg);
            if (form) form->waiting = false;
          },
          std::chrono::milliseconds(16)};
}

void Win32Toolkit::MsgBox(std::string_view text, MsgBoxIcon icon, std::string_view title) {
  HWND owner = form_ ? form_->window : nullptr;  // the owner takes no input while the box is up
  MessageBoxW(owner, Widen(text).c_str(), Widen(title).c_str(),
              MB_OK | (icon == MsgBoxIcon::Critical ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace quorvi
