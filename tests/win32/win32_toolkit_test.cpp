// SPDX-License-Identifier: MIT
// The Win32 backend: with the real frmMain on a fake MIDI service, and with a form that
// records the events the backend raises.

#include "window/win32/win32_toolkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_midi.h"
#include "window/frmMain.h"

namespace quorvi {
namespace {

struct SeenBox {
  std::wstring text;
  bool found = false;
  bool ownerDisabled = false;
};

// Rows of the layout table, by name.
constexpr std::size_t kList = 0, kLabel1 = 1, kConnect = 2, kCombo = 13, kLabel2 = 14;

class Win32Window : public ::testing::Test {
 protected:
  void Open(FormEvents& events) {
    window = toolkit.Create(frmMain::Layout(), events);
    toolkit.Pump();
  }
  void TearDown() override {
    if (IsWindow(window)) DestroyWindow(window);
    toolkit.Pump();
  }
  HWND Row(std::size_t row) { return toolkit.Control(row); }
  HWND Key(int i) { return Row(3 + static_cast<std::size_t>(i)); }
  LRESULT Mouse(HWND key, UINT message, WPARAM keys = 0, int x = 5, int y = 5) {
    return SendMessageW(key, message, keys, MAKELPARAM(x, y));
  }
  RECT RectInForm(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }

  // Acts while a box titled "Fehler:" comes up; reads it and presses its OK.
  SeenBox WithBox(const std::function<void()>& act) {
    SeenBox seen;
    std::atomic<bool> done{false};
    std::thread watcher([&] {
      for (int i = 0; i < 500 && !done; ++i) {
        if (HWND box = FindWindowW(nullptr, L"Fehler:")) {
          wchar_t text[256] = {};
          GetDlgItemTextW(box, 0xFFFF, text, 256);  // the message box's text control
          seen = {text, true, !IsWindowEnabled(window)};
          PostMessageW(box, WM_COMMAND, IDOK, 0);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    act();
    done = true;
    watcher.join();
    return seen;
  }

  Win32Toolkit toolkit{GetModuleHandleW(nullptr)};
  HWND window = nullptr;
};

class Win32Form : public Win32Window {
 protected:
  void SetUp() override {
    midi.numDevs = 2;
    midi.names = {{kMidiMapper, "Mapper"}, {0, "Synth \xC3\xA9"}, {1, "Port"}};
    midi.openResult[0] = 4;
    midi.errorTexts[4] = "<b>driver</b> says no";
    Open(form);
    midi.calls.clear();
  }
  std::vector<std::uint32_t> Words() {
    std::vector<std::uint32_t> words;
    for (const auto& c : midi.Calls("short")) words.push_back(c.word);
    return words;
  }

  test::FakeMidi midi;
  frmMain form{midi, toolkit};
};

// Fills the controls as frmMain does and records every event as a line of text.
class RecordingForm : public FormEvents {
 public:
  void Form_Load(FormControls& c) override {
    controls.emplace(c);
    for (int i = 0; i <= c.Command1.UBound(); ++i) c.Command1.Caption(i, std::to_string(i));
    for (int ch = 1; ch <= 16; ++ch) c.Combo1.AddItem(std::to_string(ch));
    c.Combo1.ListIndex(0);
  }
  void btnOpenOutputDevice_Click() override { log.push_back("click"); }
  void Command1_MouseDown(std::int16_t Index, int Button, int, float, float) override {
    log.push_back("down " + std::to_string(Index) + " " + std::to_string(Button));
  }
  void Command1_MouseUp(std::int16_t Index, int Button, int, float, float) override {
    log.push_back("up " + std::to_string(Index) + " " + std::to_string(Button));
  }
  void Form_Unload(int&) override { log.push_back("unload"); }

  std::optional<FormControls> controls;
  std::vector<std::string> log;
};

class Win32Events : public Win32Window {
 protected:
  void SetUp() override { Open(events); }
  RecordingForm events;
};

using Log = std::vector<std::string>;

TEST_F(Win32Form, AtNinetySixDpiEveryControlHasItsPixelRectangle) {
  wchar_t title[32];
  GetWindowTextW(window, title, 32);
  EXPECT_EQ(std::wstring(title), L"Quorvi");
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 562);
  EXPECT_EQ(client.bottom, 112);
  struct Want {
    std::size_t row;
    int left, top, width, height;
  };
  const Want want[] = {
      {kList, 8, 16, 225, 56}, {kLabel1, 8, 0, 129, 18},  {kConnect, 8, 80, 137, 25},
      {3, 240, 16, 60, 41},    {4, 304, 16, 60, 41},      {5, 368, 16, 60, 41},
      {6, 432, 16, 60, 41},    {7, 496, 16, 60, 41},      {8, 240, 64, 60, 41},
      {9, 304, 64, 60, 41},    {10, 368, 64, 60, 41},     {11, 432, 64, 60, 41},
      {12, 496, 64, 60, 41},   {kCombo, 192, 81, 41, 21}, {kLabel2, 161, 85, 25, 17},
  };
  for (const Want& w : want) {
    const RECT r = RectInForm(Row(w.row));
    EXPECT_EQ((std::vector<long>{r.left, r.top, r.right - r.left, r.bottom - r.top}),
              (std::vector<long>{w.left, w.top, w.width, w.height}))
        << "row " << w.row;
  }
}

TEST_F(Win32Form, LabelsStandJustBeforeTheirControlsAndTheTabOrderIsTheTables) {
  // Screen readers name a control by the static window just before it.
  EXPECT_EQ(GetWindow(Row(kList), GW_HWNDPREV), Row(kLabel1));
  EXPECT_EQ(GetWindow(Row(kCombo), GW_HWNDPREV), Row(kLabel2));
  for (std::size_t label : {kLabel1, kLabel2}) {
    EXPECT_EQ(GetWindowLongW(Row(label), GWL_STYLE) & WS_TABSTOP, 0) << label;
  }
  EXPECT_EQ(GetFocus(), Row(kList));
  // Tab, as a user presses it, through the dialog navigation of the message loop.
  std::vector<HWND> order{GetFocus()};
  for (int i = 0; i < 13; ++i) {
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0x000F0001);
    PostMessageW(GetFocus(), WM_KEYUP, VK_TAB, 0xC00F0001);
    toolkit.Pump();
    order.push_back(GetFocus());
  }
  std::vector<HWND> want{Row(kList), Row(kConnect)};
  for (int i = 0; i < 10; ++i) want.push_back(Key(i));
  want.push_back(Row(kCombo));
  want.push_back(Row(kList));
  EXPECT_EQ(order, want);
}

TEST_F(Win32Form, AMoveToAScreenOfAnotherDpiLaysTheTableOutAgain) {
  const int dpi = 144;  // what Windows sends when the window reaches a 150 % screen
  RECT suggested{0, 0, TwipsToPixels(8430, dpi), TwipsToPixels(1680, dpi)};
  AdjustWindowRectEx(&suggested, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE, 0);
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 843);
  EXPECT_EQ(client.bottom, 168);
  const RECT list = RectInForm(Row(kList));
  EXPECT_EQ((std::vector<long>{list.left, list.top, list.right, list.bottom}),
            (std::vector<long>{12, 24, 12 + 338, 24 + 84}));
  const RECT key = RectInForm(Key(9));
  EXPECT_EQ((std::vector<long>{key.left, key.top, key.right, key.bottom}),
            (std::vector<long>{744, 96, 744 + 90, 96 + 62}));
  const auto& controls = frmMain::Layout().controls;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const RECT r = RectInForm(Row(i));
    EXPECT_EQ(r.left, TwipsToPixels(controls[i].left, dpi)) << i;
    EXPECT_EQ(r.top, TwipsToPixels(controls[i].top, dpi)) << i;
    EXPECT_EQ(r.right - r.left, TwipsToPixels(controls[i].width, dpi)) << i;
  }
  // The fonts follow: the keys' font is the message font at the new DPI.
  LOGFONTW keyFont{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Key(0), WM_GETFONT, 0, 0)), sizeof keyFont,
             &keyFont);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  EXPECT_EQ(keyFont.lfHeight, MulDiv(metrics.lfMessageFont.lfHeight, dpi, 96));
}

// The font a control draws with, and what its text needs in it.
struct DrawnText {
  LOGFONTW font{};
  SIZE extent{};
  int height = 0;
};

DrawnText TextIn(HWND control, const std::wstring& text) {
  DrawnText drawn;
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  GetObjectW(font, sizeof drawn.font, &drawn.font);
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, font);
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &drawn.extent);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  drawn.height = tm.tmHeight;
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return drawn;
}

TEST_F(Win32Form, CaptionsUseTheMessageFontAndShrinkOnlyWhereTheirOwnBoxIsTooSmall) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  const LOGFONTW& system = metrics.lfMessageFont;
  const int sevenPoints = MulDiv(70, 96, 720);
  struct Case {
    std::size_t row;
    std::wstring text;
    bool systemSize;  // the system's size fits this box at 96 DPI
  };
  const Case cases[] = {{kList, L"Synth \u00e9", true},
                        {kLabel1, L"MIDI Devices:", true},
                        {kConnect, L"Connect Output Device", false},  // clear of its focus
                        {3, L"0", true},
                        {12, L"9", true},
                        {kCombo, L"16", true},
                        {kLabel2, L"Chan.", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const DrawnText drawn = TextIn(Row(c.row), c.text);
    EXPECT_EQ(std::wstring(drawn.font.lfFaceName), std::wstring(system.lfFaceName));
    if (c.systemSize) {
      EXPECT_EQ(drawn.font.lfHeight, system.lfHeight);
    } else {
      EXPECT_GE(-drawn.font.lfHeight, sevenPoints);
      EXPECT_LE(-drawn.font.lfHeight, -system.lfHeight);
    }
    RECT client;
    GetClientRect(Row(c.row), &client);
    if (c.row == kLabel1 || c.row == kLabel2) {  // the width is looked at in their pixels
      EXPECT_LE(drawn.height, client.bottom);
    } else if (c.row != kList) {
      EXPECT_LT(drawn.extent.cx, client.right);
      EXPECT_LT(drawn.height, client.bottom);
    }
    std::printf("row %zu: lfHeight %ld (system %ld), text %ld x %d in %ld x %ld\n", c.row,
                drawn.font.lfHeight, system.lfHeight, drawn.extent.cx, drawn.height, client.right,
                client.bottom);
  }
}

// The rows, top to bottom, in which a rectangle of the window shows dark (text) pixels.
std::pair<int, int> InkRows(HWND window, RECT area) {
  HDC dc = GetDC(window);
  int first = -1, last = -1;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      const COLORREF c = GetPixel(dc, x, y);
      if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 170) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  ReleaseDC(window, dc);
  return {first, last};
}

TEST_F(Win32Form, LabelsPaintOnlyTheirTextAndChanSitsLevelWithTheChannel) {
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  toolkit.Pump();
  HDC dc = GetDC(window);
  // "MIDI Devices:" reaches 2 px into the list; there the list's top border shows, the same
  // pixels as right of the label.
  const RECT list = RectInForm(Row(kList));
  for (int y = list.top; y < list.top + 2; ++y)
    EXPECT_EQ(GetPixel(dc, 40, y), GetPixel(dc, 200, y)) << "row " << y;
  ReleaseDC(window, dc);
  // Painted alone, as when something uncovers just the label, it still leaves the border be.
  RedrawWindow(Row(kLabel1), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  dc = GetDC(window);
  for (int y = list.top; y < list.top + 2; ++y)
    EXPECT_EQ(GetPixel(dc, 40, y), GetPixel(dc, 200, y)) << "row " << y;
  ReleaseDC(window, dc);
  // Neither label's text is cut at its right edge.
  for (std::size_t row : {kLabel1, kLabel2}) {
    const RECT r = RectInForm(Row(row));
    const long bottom = row == kLabel1 ? list.top : r.bottom;  // above the list's border
    EXPECT_EQ(InkRows(window, {r.right - 1, r.top, r.right, bottom}).first, -1) << row;
  }
  // "Chan." ends with its full stop: the last inked column has ink low down only.
  const RECT chanRect = RectInForm(Row(kLabel2));
  int lastColumn = -1;
  for (int x = chanRect.left; x < chanRect.right; ++x)
    if (InkRows(window, {x, chanRect.top, x + 1, chanRect.bottom}).first >= 0) lastColumn = x;
  ASSERT_GE(lastColumn, 0);
  const auto stop = InkRows(window, {lastColumn, chanRect.top, lastColumn + 1, chanRect.bottom});
  const auto all = InkRows(window, chanRect);
  EXPECT_GT(stop.first, (all.first + all.second) / 2) << "the text is cut before its full stop";
  // "Chan." and the field's "1" stand on one baseline (neither has a descender).
  const RECT label = RectInForm(Row(kLabel2));
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(Row(kCombo), &info));
  RECT field = info.rcItem;
  MapWindowPoints(Row(kCombo), window, reinterpret_cast<POINT*>(&field), 2);
  const auto chan = InkRows(window, label);
  const auto one = InkRows(window, field);
  std::printf("Chan. ink rows %d..%d, channel text rows %d..%d\n", chan.first, chan.second,
              one.first, one.second);
  ASSERT_GE(chan.first, 0);
  ASSERT_GE(one.first, 0);
  EXPECT_NEAR(chan.second, one.second, 1);
}

// A focused push button's dotted rectangle stays clear of its caption, with two pixels
// between, at 96 DPI and on screens of 120 and 144 DPI.
TEST_F(Win32Form, TheFocusRectangleOfConnectLeavesItsCaptionClear) {
  for (const int dpi : {96, 120, 144}) {
    SCOPED_TRACE(dpi);
    if (dpi != 96) {
      RECT suggested{0, 0, TwipsToPixels(8430, dpi), TwipsToPixels(1680, dpi)};
      AdjustWindowRectEx(&suggested, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE,
                         0);
      SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                   reinterpret_cast<LPARAM>(&suggested));
    }
    SetFocus(Row(kConnect));
    SendMessageW(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    RedrawWindow(Row(kConnect), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    toolkit.Pump();
    const RECT r = RectInForm(Row(kConnect));
    const int bl = r.left, bt = r.top, br = r.right, bb = r.bottom;
    // The focus rectangle's top edge: the first row below the frame with ink across the
    // button.
    int top = -1, left = -1, right = -1;
    HDC dc = GetDC(window);
    const auto dark = [&](int x, int y) {
      const COLORREF c = GetPixel(dc, x, y);
      return GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 170;
    };
    for (int y = bt + 2; y < bt + 8 && top < 0; ++y) {
      int first = -1, last = -1, count = 0;
      for (int x = bl + 2; x < br - 2; ++x)
        if (dark(x, y)) {
          if (first < 0) first = x;
          last = x;
          ++count;
        }
      if (count > (br - bl) / 4) top = y, left = first, right = last;
    }
    ASSERT_GE(top, 0) << "no focus rectangle drawn";
    // Its dots may start a pixel off its side lines.
    for (int x = bl + 2; x < br - 2; ++x)
      if (dark(x, top + 1)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    // Between its top and bottom edges, ink only well inside its left and right edges.
    int inkLeft = br, inkRight = bl;
    for (int y = top + 2; y < bb - top + bt - 2; ++y)
      for (int x = bl + 2; x < br - 2; ++x)
        if (x != left && x != right && dark(x, y)) {
          inkLeft = std::min(inkLeft, x);
          inkRight = std::max(inkRight, x);
        }
    ReleaseDC(window, dc);
    std::printf("%d DPI: focus rectangle from x %d to %d, caption ink from %d to %d\n", dpi,
                left - bl, right - bl, inkLeft - bl, inkRight - bl);
    EXPECT_GE(inkLeft - left, 3);  // two pixels of the face between line and letter
    EXPECT_GE(right - inkRight, 3);
  }
}

TEST_F(Win32Form, LoadFilledTheNativeControls) {
  EXPECT_EQ(SendMessageW(Row(kList), LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(Row(kList), LB_GETCURSEL, 0, 0), LB_ERR);
  wchar_t text[64];
  SendMessageW(Row(kList), LB_GETTEXT, 1, reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(std::wstring(text), L"Synth \u00e9");
  EXPECT_EQ(SendMessageW(Row(kCombo), CB_GETCOUNT, 0, 0), 16);
  EXPECT_EQ(SendMessageW(Row(kCombo), CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(GetWindowLongW(Row(kCombo), GWL_STYLE) & 3, CBS_DROPDOWNLIST);
  for (int i = 0; i < 10; ++i) {
    GetWindowTextW(Key(i), text, 64);
    EXPECT_EQ(std::wstring(text), std::to_wstring(i));
  }
}

TEST_F(Win32Form, EveryPressAndReleaseOfAnyButtonPlays) {
  Mouse(Key(0), WM_LBUTTONDOWN, MK_LBUTTON);
  Mouse(Key(0), WM_LBUTTONUP);
  Mouse(Key(0), WM_RBUTTONDOWN, MK_RBUTTON);
  Mouse(Key(0), WM_RBUTTONUP);
  Mouse(Key(0), WM_MBUTTONDOWN, MK_MBUTTON);
  Mouse(Key(0), WM_MBUTTONUP);
  Mouse(Key(1), WM_XBUTTONDOWN, MAKEWPARAM(MK_XBUTTON1, XBUTTON1));
  Mouse(Key(1), WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1));
  Mouse(Key(2), WM_LBUTTONDOWN, MK_LBUTTON);  // a double click: down, up, dblclk, up
  Mouse(Key(2), WM_LBUTTONUP);
  Mouse(Key(2), WM_LBUTTONDBLCLK, MK_LBUTTON);
  Mouse(Key(2), WM_LBUTTONUP);
  EXPECT_EQ(Words(), (std::vector<std::uint32_t>{0x7F0090, 0x7F0080, 0x7F0090, 0x7F0080, 0x7F0090,
                                                 0x7F0080, 0x7F0190, 0x7F0180, 0x7F0290, 0x7F0280,
                                                 0x7F0290, 0x7F0280}));
  EXPECT_NE(GetClassLongW(Key(2), GCL_STYLE) & CS_DBLCLKS, 0u);
}

TEST_F(Win32Events, EachButtonIsReportedAsItselfAndTheXButtonsAsZero) {
  struct Case {
    UINT down, up;
    WPARAM downKeys, upKeys;
    int button;
  };
  const Case cases[] = {
      {WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, 0, vbLeftButton},
      {WM_LBUTTONDBLCLK, WM_LBUTTONUP, MK_LBUTTON, 0, vbLeftButton},
      {WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, 0, vbRightButton},
      {WM_RBUTTONDBLCLK, WM_RBUTTONUP, MK_RBUTTON, 0, vbRightButton},
      {WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON, 0, vbMiddleButton},
      {WM_MBUTTONDBLCLK, WM_MBUTTONUP, MK_MBUTTON, 0, vbMiddleButton},
      {WM_XBUTTONDOWN, WM_XBUTTONUP, MAKEWPARAM(MK_XBUTTON1, XBUTTON1), MAKEWPARAM(0, XBUTTON1), 0},
      {WM_XBUTTONDBLCLK, WM_XBUTTONUP, MAKEWPARAM(MK_XBUTTON2, XBUTTON2), MAKEWPARAM(0, XBUTTON2),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.down);
    events.log.clear();
    const LRESULT down = Mouse(Key(4), c.down, c.downKeys);
    EXPECT_EQ(GetCapture(), Key(4));  // the release comes back here, wherever it happens
    const LRESULT up = Mouse(Key(4), c.up, c.upKeys);
    EXPECT_EQ(GetCapture(), nullptr);
    const std::string b = std::to_string(c.button);
    EXPECT_EQ(events.log, (Log{"down 4 " + b, "up 4 " + b}));
    if (c.button == 0) {  // the X buttons' messages are answered TRUE
      EXPECT_EQ(down, TRUE);
      EXPECT_EQ(up, TRUE);
    }
  }
  // Other mouse messages are no press.
  events.log.clear();
  Mouse(Key(4), WM_MOUSEMOVE, MK_LBUTTON);
  Mouse(Key(4), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA));
  Mouse(Key(4), WM_NCLBUTTONDOWN, HTCLIENT);
  EXPECT_TRUE(events.log.empty());
}

TEST_F(Win32Events, TwoButtonsHeldOnAKeyEachGetTheirRelease) {
  Mouse(Key(1), WM_LBUTTONDOWN, MK_LBUTTON);
  Mouse(Key(1), WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON);
  Mouse(Key(1), WM_LBUTTONUP, MK_RBUTTON);
  EXPECT_EQ(GetCapture(), Key(1));  // the right button's release is still to come here
  Mouse(Key(1), WM_RBUTTONUP);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(events.log, (Log{"down 1 1", "down 1 2", "up 1 1", "up 1 2"}));
}

// Real input through the system: press on key 7, leave it, release far away.
TEST_F(Win32Events, AReleaseOutsideTheKeyIsTheKeysMouseUp) {
  SetForegroundWindow(window);
  RECT key;
  GetWindowRect(Key(7), &key);
  const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
  const auto at = [&](int x, int y, DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = MulDiv(x, 65535, screenW - 1);
    in.mi.dy = MulDiv(y, 65535, screenH - 1);
    in.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | flags;
    return in;
  };
  RECT form;
  GetWindowRect(window, &form);
  INPUT inputs[] = {
      at((key.left + key.right) / 2, (key.top + key.bottom) / 2, 0),
      at((key.left + key.right) / 2, (key.top + key.bottom) / 2, MOUSEEVENTF_LEFTDOWN),
      at(form.right + 40, form.bottom + 40, 0),
      at(form.right + 40, form.bottom + 40, MOUSEEVENTF_LEFTUP)};
  for (INPUT& in : inputs) {
    SendInput(1, &in, sizeof in);
    for (int i = 0; i < 20; ++i) {
      toolkit.Pump();
      Sleep(5);
    }
  }
  for (int i = 0; i < 100 && events.log.size() < 2; ++i) {
    toolkit.Pump();
    Sleep(10);
  }
  POINT cursor;
  GetCursorPos(&cursor);
  EXPECT_EQ(WindowFromPoint(cursor) == Key(7), false);  // the release really was elsewhere
  EXPECT_EQ(events.log, (Log{"down 7 1", "up 7 1"}));
}

// A box, another window or the window manager takes the pointer from a held key: the key
// is released then, once, and its real release later raises nothing.
TEST_F(Win32Events, AKeyThatLosesThePointerIsReleasedOnce) {
  struct Case {
    const char* name;
    std::function<void()> takeAway;
  };
  const Case cases[] = {
      {"a box comes up",
       [&] {
         const SeenBox seen = WithBox(
             [&] { toolkit.MsgBox("No device selected!", MsgBoxIcon::Information, "Fehler:"); });
         EXPECT_TRUE(seen.found);
       }},
      {"another window takes the capture", [&] { SetCapture(Row(kConnect)); }},
      {"the window manager cancels the mode", [&] { SendMessageW(window, WM_CANCELMODE, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.log.clear();
    Mouse(Key(3), WM_LBUTTONDOWN, MK_LBUTTON);
    ASSERT_EQ(GetCapture(), Key(3));
    c.takeAway();
    toolkit.Pump();
    EXPECT_EQ(events.log, (Log{"down 3 1", "up 3 1"}));
    Mouse(Key(3), WM_LBUTTONUP);  // the real release, over the key
    ReleaseCapture();
    EXPECT_EQ(events.log, (Log{"down 3 1", "up 3 1"}));
  }
}

// While a driver's call waits, its hook answers messages sent from elsewhere: a click's
// command, a key's press and a close sent then raise nothing in the middle of the call,
// and each comes, in its order, once the wait is over.
TEST_F(Win32Events, MessagesSentDuringADriversWaitRaiseTheirEventsAfterIt) {
  const WaitHook hook = toolkit.PaintWhileWaiting();
  std::atomic<bool> sent{false};
  std::thread elsewhere([&] {
    HWND connect = Row(kConnect);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(connect), BN_CLICKED),
                 reinterpret_cast<LPARAM>(connect));
    SendMessageW(Key(1), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(window, WM_CLOSE, 0, 0);
    sent = true;
  });
  for (int i = 0; i < 10000 && !sent; ++i) {  // as a wait runs it
    hook.call();
    Sleep(1);
  }
  elsewhere.join();
  EXPECT_TRUE(events.log.empty());
  EXPECT_TRUE(IsWindow(window));
  toolkit.Pump();
  EXPECT_EQ(events.log, (Log{"click", "down 1 1", "unload"}));
}

TEST_F(Win32Events, ClosingTheWindowWithAKeyHeldUnloadsAndSendsNothingMore) {
  Mouse(Key(5), WM_LBUTTONDOWN, MK_LBUTTON);
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(events.log, (Log{"down 5 1", "unload"}));
  EXPECT_FALSE(toolkit.Pump());  // WM_QUIT
}

TEST_F(Win32Form, KeyboardActivationOfAKeySendsNothing) {
  SetFocus(Key(4));
  for (WPARAM vk : {VK_SPACE, VK_RETURN}) {
    PostMessageW(Key(4), WM_KEYDOWN, vk, 0);
    PostMessageW(Key(4), WM_KEYUP, vk, 0xC0000001);
    toolkit.Pump();
  }
  EXPECT_TRUE(Words().empty());
}

TEST_F(Win32Form, BoxesAreModalWithTheirTextAndTitle) {
  SeenBox seen = WithBox([&] { SendMessageW(Row(kConnect), BM_CLICK, 0, 0); });
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.text, L"No device selected!");
  EXPECT_TRUE(seen.ownerDisabled);
  EXPECT_TRUE(midi.calls.empty());

  SendMessageW(Row(kList), LB_SETCURSEL, 1, 0);  // "Synth é", whose open fails
  seen = WithBox([&] { SendMessageW(Row(kConnect), BM_CLICK, 0, 0); });
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.text, L"<b>driver</b> says no");
  EXPECT_EQ(form.connection().CurrentHandle(), 0u);

  SendMessageW(Row(kList), LB_SETCURSEL, 0, 0);
  SendMessageW(Row(kConnect), BM_CLICK, 0, 0);
  EXPECT_EQ(midi.openIds.at(form.connection().CurrentHandle()), kMidiMapper);
  EXPECT_TRUE(IsWindowEnabled(window));
}

TEST_F(Win32Form, ClosingTheWindowUnloadsClosesTheDeviceAndQuits) {
  SendMessageW(Row(kList), LB_SETCURSEL, 2, 0);
  SendMessageW(Row(kConnect), BM_CLICK, 0, 0);
  const OutDevHandle h = form.connection().CurrentHandle();
  ASSERT_NE(h, 0u);
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(midi.calls.back(), (test::MidiCall{"close", static_cast<std::int64_t>(h)}));
  EXPECT_FALSE(toolkit.Pump());  // WM_QUIT
}

}  // namespace
}  // namespace quorvi
