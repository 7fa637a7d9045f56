// The Win32 backend with the real frmMain on a fake MIDI service.

#include "window/win32/win32_toolkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/fake_midi.h"
#include "window/frmMain.h"

namespace quorvi {
namespace {

struct SeenBox {
  std::wstring text;
  bool found = false;
  bool ownerDisabled = false;
};

class Win32Form : public ::testing::Test {
 protected:
  void SetUp() override {
    midi.numDevs = 2;
    midi.names = {{kMidiMapper, "Mapper"}, {0, "Synth \xC3\xA9"}, {1, "Port"}};
    midi.openResult[0] = 4;
    midi.errorTexts[4] = "<b>driver</b> says no";
    window = toolkit.Create(frmMain::Layout(), form);
    toolkit.Pump();
    midi.calls.clear();
  }
  void TearDown() override {
    if (IsWindow(window)) DestroyWindow(window);
    toolkit.Pump();
  }
  HWND Row(std::size_t row) { return toolkit.Control(row); }
  HWND Key(int i) { return Row(3 + static_cast<std::size_t>(i)); }
  std::vector<std::uint32_t> Words() {
    std::vector<std::uint32_t> words;
    for (const auto& c : midi.Calls("short")) words.push_back(c.word);
    return words;
  }
  void Mouse(HWND key, UINT message, WPARAM keys = 0) {
    SendMessageW(key, message, keys, MAKELPARAM(5, 5));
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

  test::FakeMidi midi;
  Win32Toolkit toolkit{GetModuleHandleW(nullptr)};
  frmMain form{midi, toolkit};
  HWND window = nullptr;
};

TEST_F(Win32Form, GeometryAndTabOrderFollowTheLayoutTable) {
  wchar_t title[32];
  GetWindowTextW(window, title, 32);
  EXPECT_EQ(std::wstring(title), L"Quorvi");
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 562);
  EXPECT_EQ(client.bottom, 112);
  const auto& controls = frmMain::Layout().controls;
  std::vector<HWND> focusable;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    RECT r;
    GetWindowRect(Row(i), &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, TwipsToPixels(controls[i].left, 96)) << i;
    EXPECT_EQ(r.top, TwipsToPixels(controls[i].top, 96)) << i;
    EXPECT_EQ(r.right - r.left, TwipsToPixels(controls[i].width, 96)) << i;
    if (controls[i].kind != ControlKind::DropDownList) {
      EXPECT_EQ(r.bottom - r.top, TwipsToPixels(controls[i].height, 96)) << i;
    }
    if (TakesFocus(controls[i].kind)) focusable.push_back(Row(i));
  }
  for (std::size_t i = 0; i < focusable.size(); ++i)
    EXPECT_EQ(GetNextDlgTabItem(window, focusable[i], FALSE), focusable[(i + 1) % focusable.size()])
        << i;
  EXPECT_EQ(GetFocus(), Row(0));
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
  const auto& controls = frmMain::Layout().controls;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    RECT r;
    GetWindowRect(Row(i), &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, TwipsToPixels(controls[i].left, dpi)) << i;
    EXPECT_EQ(r.top, TwipsToPixels(controls[i].top, dpi)) << i;
    EXPECT_EQ(r.right - r.left, TwipsToPixels(controls[i].width, dpi)) << i;
  }
}

TEST_F(Win32Form, LoadFilledTheNativeControls) {
  EXPECT_EQ(SendMessageW(Row(0), LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(Row(0), LB_GETCURSEL, 0, 0), LB_ERR);
  wchar_t text[64];
  SendMessageW(Row(0), LB_GETTEXT, 1, reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(std::wstring(text), L"Synth \u00e9");
  EXPECT_EQ(SendMessageW(Row(13), CB_GETCOUNT, 0, 0), 16);
  EXPECT_EQ(SendMessageW(Row(13), CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(GetWindowLongW(Row(13), GWL_STYLE) & 3, CBS_DROPDOWNLIST);
  for (int i = 0; i < 10; ++i) {
    GetWindowTextW(Key(i), text, 64);
    EXPECT_EQ(std::wstring(text), std::to_wstring(i));
  }
  EXPECT_EQ(GetWindowLongW(Row(1), GWL_STYLE) & WS_TABSTOP, 0);  // labels take no focus
}

TEST_F(Win32Form, EveryPressAndReleaseOfAnyButtonPlaysAndTheReleaseIsCaptured) {
  Mouse(Key(0), WM_LBUTTONDOWN, MK_LBUTTON);
  EXPECT_EQ(GetCapture(), Key(0));  // the release comes back to this key wherever it happens
  Mouse(Key(0), WM_LBUTTONUP);
  EXPECT_EQ(GetCapture(), nullptr);
  Mouse(Key(0), WM_RBUTTONDOWN, MK_RBUTTON);
  EXPECT_EQ(GetCapture(), Key(0));
  Mouse(Key(0), WM_RBUTTONUP);
  Mouse(Key(0), WM_MBUTTONDOWN, MK_MBUTTON);
  Mouse(Key(0), WM_MBUTTONUP);
  Mouse(Key(2), WM_LBUTTONDOWN, MK_LBUTTON);  // a double click: down, up, dblclk, up
  Mouse(Key(2), WM_LBUTTONUP);
  Mouse(Key(2), WM_LBUTTONDBLCLK, MK_LBUTTON);
  Mouse(Key(2), WM_LBUTTONUP);
  EXPECT_EQ(Words(),
            (std::vector<std::uint32_t>{0x7F0090, 0x7F0080, 0x7F0090, 0x7F0080, 0x7F0090, 0x7F0080,
                                        0x7F0290, 0x7F0280, 0x7F0290, 0x7F0280}));
  EXPECT_NE(GetClassLongW(Key(2), GCL_STYLE) & CS_DBLCLKS, 0u);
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
  SeenBox seen = WithBox([&] { SendMessageW(Row(2), BM_CLICK, 0, 0); });
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.text, L"No device selected!");
  EXPECT_TRUE(seen.ownerDisabled);
  EXPECT_TRUE(midi.calls.empty());

  SendMessageW(Row(0), LB_SETCURSEL, 1, 0);  // "Synth é", whose open fails
  seen = WithBox([&] { SendMessageW(Row(2), BM_CLICK, 0, 0); });
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.text, L"<b>driver</b> says no");
  EXPECT_EQ(form.connection().CurrentHandle(), 0u);

  SendMessageW(Row(0), LB_SETCURSEL, 0, 0);
  SendMessageW(Row(2), BM_CLICK, 0, 0);
  EXPECT_EQ(midi.openIds.at(form.connection().CurrentHandle()), kMidiMapper);
  EXPECT_TRUE(IsWindowEnabled(window));
}

TEST_F(Win32Form, ClosingTheWindowUnloadsClosesTheDeviceAndQuits) {
  SendMessageW(Row(0), LB_SETCURSEL, 2, 0);
  SendMessageW(Row(2), BM_CLICK, 0, 0);
  const OutDevHandle h = form.connection().CurrentHandle();
  ASSERT_NE(h, 0u);
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(midi.calls.back(), (test::MidiCall{"close", static_cast<std::int64_t>(h)}));
  EXPECT_FALSE(toolkit.Pump());  // WM_QUIT
}

}  // namespace
}  // namespace quorvi
