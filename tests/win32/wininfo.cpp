// SPDX-License-Identifier: MIT
// Reads windows and the platform's MIDI answers for the Windows end-to-end script, from
// inside Wine.
// usage: wininfo client TITLE   -> "X Y WIDTH HEIGHT" of the client area on screen
//        wininfo text TITLE     -> the texts of the window's static controls, one a line
//        wininfo list TITLE     -> the window's list box: "X Y ITEM_HEIGHT SELECTED" first
//                                  (its client area's origin on screen, the selected
//                                  entry or -1), then "ITEMDATA<TAB>TEXT" for each entry
//        wininfo controls TITLE -> "CLASS LEFT TOP WIDTH HEIGHT" of each control in the
//                                  window's client area, in creation order
//        wininfo caps           -> "ID<TAB>NAME" for the mapper (-1) and each device that
//                                  answers midiOutGetDevCapsA, in the platform's order;
//                                  NAME is the whole 32-byte field up to any NUL
//        wininfo error CODE     -> the text midiOutGetErrorTextA gives for CODE
//        wininfo buttons TITLE  -> "TEXT<TAB>STATE" of each visible button of the window
//                                  (STATE: push, checked or unchecked)
//        wininfo press TITLE TEXT -> clicks the window's visible button captioned TEXT
//        wininfo elevated TITLE -> "elevated" or "limited": the token of the process
//                                  that owns the window
//        wininfo probe TITLE    -> "answers" if the window's thread answers a message sent
//                                  to it within a second, at one of three tries, else "hung"
//        wininfo paints TITLE   -> "paints" if the window and its controls, all made to
//                                  need painting, are painted within 5 s, else "unpainted"
//        wininfo release        -> lets one waiting open of the tests' slow device through
//        wininfo command TITLE TEXT -> posts the window the click of its button TEXT, as
//                                  a screen reader's action does: no pointer is taken
//        wininfo limited COMMAND -> runs COMMAND with the user's limited token, as a
//                                  program started without "Run as administrator"
//                                  runs, and exits with its exit code

// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  char out[512] = {};
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out - 1, nullptr, nullptr);
  return out;
}

// ANSI text through the system's code page: up to its NUL, and within size bytes.
std::string AnsiToUtf8(const char* text, std::size_t size = 511) {
  wchar_t wide[512] = {};
  MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(strnlen(text, size)), wide, 511);
  return Utf8(wide);
}

BOOL CALLBACK PrintStatic(HWND child, LPARAM) {
  wchar_t cls[32] = {}, text[512] = {};
  GetClassNameW(child, cls, 32);
  if (lstrcmpiW(cls, L"Static") == 0 && GetWindowTextW(child, text, 512) > 0)
    std::printf("%s\n", Utf8(text).c_str());
  return TRUE;
}

BOOL CALLBACK PrintList(HWND child, LPARAM) {
  wchar_t cls[32] = {};
  GetClassNameW(child, cls, 32);
  if (lstrcmpiW(cls, L"ListBox") != 0) return TRUE;
  POINT origin{0, 0};
  ClientToScreen(child, &origin);
  std::printf("%ld %ld %ld %ld\n", origin.x, origin.y,
              static_cast<long>(SendMessageW(child, LB_GETITEMHEIGHT, 0, 0)),
              static_cast<long>(SendMessageW(child, LB_GETCURSEL, 0, 0)));
  const auto n = SendMessageW(child, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    wchar_t text[512] = {};
    SendMessageW(child, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    const auto data =
        static_cast<int>(SendMessageW(child, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    std::printf("%d\t%s\n", data, Utf8(text).c_str());
  }
  return FALSE;
}

BOOL CALLBACK PrintControl(HWND child, LPARAM parent) {
  wchar_t cls[32] = {};
  GetClassNameW(child, cls, 32);
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, reinterpret_cast<HWND>(parent), reinterpret_cast<POINT*>(&r), 2);
  if (GetParent(child) == reinterpret_cast<HWND>(parent))
    std::printf("%s %ld %ld %ld %ld\n", Utf8(cls).c_str(), r.left, r.top, r.right - r.left,
                r.bottom - r.top);
  return TRUE;
}

BOOL CALLBACK PrintButton(HWND child, LPARAM) {
  wchar_t cls[32] = {}, text[512] = {};
  GetClassNameW(child, cls, 32);
  if (lstrcmpiW(cls, L"Button") != 0 || !IsWindowVisible(child)) return TRUE;
  GetWindowTextW(child, text, 512);
  const auto style = GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK;
  const bool box = style == BS_CHECKBOX || style == BS_AUTOCHECKBOX || style == BS_RADIOBUTTON ||
                   style == BS_AUTORADIOBUTTON;
  const bool checked = SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED;
  std::printf("%s\t%s\n", Utf8(text).c_str(), !box ? "push" : checked ? "checked" : "unchecked");
  return TRUE;
}

struct Wanted {
  const wchar_t* text;
  HWND found;
};

BOOL CALLBACK FindButton(HWND child, LPARAM wanted) {
  auto* w = reinterpret_cast<Wanted*>(wanted);
  wchar_t cls[32] = {}, text[512] = {};
  GetClassNameW(child, cls, 32);
  GetWindowTextW(child, text, 512);
  if (lstrcmpiW(cls, L"Button") != 0 || !IsWindowVisible(child) || lstrcmpW(text, w->text) != 0)
    return TRUE;
  w->found = child;
  return FALSE;
}

int Elevated(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  HANDLE token = nullptr;
  if (!process || !OpenProcessToken(process, TOKEN_QUERY, &token)) return 1;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const BOOL ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  CloseHandle(process);
  if (!ok) return 1;
  std::printf("%s\n", elevation.TokenIsElevated ? "elevated" : "limited");
  return 0;
}

// The command line after "wininfo limited", as it was given.
int RunLimited() {
  const wchar_t* line = GetCommandLineW();
  const wchar_t* at = wcsstr(line, L" limited ");
  if (!at) return 2;
  std::wstring command = at + 9;
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return 2;
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  const BOOL ok = GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size);
  CloseHandle(own);
  if (!ok) return 2;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessAsUserW(linked.LinkedToken, nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                            nullptr, nullptr, &startup, &child))
    return 2;
  CloseHandle(linked.LinkedToken);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 2;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return static_cast<int>(code);
}

struct Titled {
  const wchar_t* title;
  HWND found;
};

// A top-level window titled TITLE, blanks at the end of its title aside (an installer's
// pages end theirs with one).
HWND FindTitled(const wchar_t* title) {
  Titled t{title, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* t = reinterpret_cast<Titled*>(p);
        wchar_t text[512] = {};
        GetWindowTextW(w, text, 512);
        std::wstring s = text;
        while (!s.empty() && s.back() == L' ') s.pop_back();
        if (s != t->title) return TRUE;
        t->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&t));
  return t.found;
}

bool Painted(HWND window) {
  RECT r;
  if (GetUpdateRect(window, &r, FALSE)) return false;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (IsWindowVisible(child) && GetUpdateRect(child, &r, FALSE)) return false;
  return true;
}

int Paints(HWND window) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  bool painted = false;
  for (int i = 0; i < 500 && !(painted = Painted(window)); ++i) Sleep(10);
  std::printf("%s\n", painted ? "paints" : "unpainted");
  return 0;
}

int Caps() {
  MIDIOUTCAPSA caps;
  if (midiOutGetDevCapsA(MIDI_MAPPER, &caps, sizeof caps) == MMSYSERR_NOERROR)
    std::printf("-1\t%s\n", AnsiToUtf8(caps.szPname, sizeof caps.szPname).c_str());
  const UINT n = midiOutGetNumDevs();
  for (UINT id = 0; id < n; ++id)
    if (midiOutGetDevCapsA(id, &caps, sizeof caps) == MMSYSERR_NOERROR)
      std::printf("%u\t%s\n", id, AnsiToUtf8(caps.szPname, sizeof caps.szPname).c_str());
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring what = argv[1];
  if (what == L"caps") return Caps();
  if (what == L"limited") return RunLimited();
  if (what == L"release") {
    HANDLE gate = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"QuorviTestMidiSlowOpen");
    if (!gate) return 1;
    SetEvent(gate);
    CloseHandle(gate);
    return 0;
  }
  if (what == L"press" && argc == 4) {
    HWND window = FindTitled(argv[2]);
    Wanted wanted{argv[3], nullptr};
    if (window) EnumChildWindows(window, FindButton, reinterpret_cast<LPARAM>(&wanted));
    if (!wanted.found) return 1;
    PostMessageW(wanted.found, BM_CLICK, 0, 0);
    return 0;
  }
  if (what == L"command" && argc == 4) {
    HWND window = FindTitled(argv[2]);
    Wanted wanted{argv[3], nullptr};
    if (window) EnumChildWindows(window, FindButton, reinterpret_cast<LPARAM>(&wanted));
    if (!wanted.found) return 1;
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(wanted.found), BN_CLICKED),
                 reinterpret_cast<LPARAM>(wanted.found));
    return 0;
  }
  if (argc != 3) return 2;
  if (what == L"error") {
    char text[128] = {};
    midiOutGetErrorTextA(static_cast<MMRESULT>(std::wcstoul(argv[2], nullptr, 10)), text,
                         sizeof text);
    std::printf("%s\n", AnsiToUtf8(text).c_str());
    return 0;
  }
  HWND window = FindTitled(argv[2]);
  if (!window) return 1;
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
  if (what == L"controls") {
    EnumChildWindows(window, PrintControl, reinterpret_cast<LPARAM>(window));
    return 0;
  }
  if (what == L"buttons") {
    EnumChildWindows(window, PrintButton, 0);
    return 0;
  }
  if (what == L"elevated") return Elevated(window);
  if (what == L"paints") return Paints(window);
  if (what == L"probe") {
    // Three tries of a second each: a busy machine may be slow to run the thread.
    DWORD_PTR answer = 0;
    bool answered = false;
    for (int i = 0; i < 3 && !answered; ++i)
      answered = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 1000, &answer) != 0;
    std::printf("%s\n", answered ? "answers" : "hung");
    return 0;
  }
  if (what == L"list") {
    EnumChildWindows(window, PrintList, 0);
    return 0;
  }
  return 2;
}
