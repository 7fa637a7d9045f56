// SPDX-License-Identifier: MIT
#include "midi/winmm/winmm_service.h"

// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include <algorithm>
#include <cstring>

#include "midi/result_codes.h"
#include "midi/visible_text.h"

namespace quorvi {
namespace {

static_assert(sizeof(MIDIOUTCAPSA) == 52, "the capabilities record is 52 bytes");

// winmm.dll is loaded at run time, not with the program: linked in, it and what it
// needs (the ACM, COM) would load before the program's own code runs, on the thread
// that then makes the window.
struct Winmm {
  decltype(&::midiOutGetNumDevs) getNumDevs = nullptr;
  decltype(&::midiOutGetDevCapsA) getDevCaps = nullptr;
  decltype(&::midiOutOpen) open = nullptr;
  decltype(&::midiOutClose) close = nullptr;
  decltype(&::midiOutGetErrorTextA) getErrorText = nullptr;
  decltype(&::midiOutShortMsg) shortMsg = nullptr;
};

template <typename F>
void Resolve(HMODULE dll, const char* name, F& function) {
  function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

// Every entry point or none: a winmm.dll that lacks one is treated as missing.
Winmm LoadWinmm() {
  Winmm api;
  HMODULE dll = LoadLibraryExW(L"winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!dll) return api;
  Resolve(dll, "midiOutGetNumDevs", api.getNumDevs);
  Resolve(dll, "midiOutGetDevCapsA", api.getDevCaps);
  Resolve(dll, "midiOutOpen", api.open);
  Resolve(dll, "midiOutClose", api.close);
  Resolve(dll, "midiOutGetErrorTextA", api.getErrorText);
  Resolve(dll, "midiOutShortMsg", api.shortMsg);
  if (!(api.getNumDevs && api.getDevCaps && api.open && api.close && api.getErrorText &&
        api.shortMsg))
    api = Winmm{};
  return api;
}

// The thread LoadWinmmAhead started, and what it loaded.
HANDLE aheadThread = nullptr;
Winmm aheadApi;

DWORD WINAPI LoadOnItsThread(void*) {
  aheadApi = LoadWinmm();
  // The first count is the one that loads the drivers (the MIDI mapper among them).
  if (aheadApi.getNumDevs) aheadApi.getNumDevs();
  return 0;
}

const Winmm& Api() {
  static const Winmm api = [] {
    if (!aheadThread) return LoadWinmm();
    WaitForSingleObject(aheadThread, INFINITE);
    CloseHandle(aheadThread);
    return aheadApi;
  }();
  return api;
}

// Opens whose caller gave up on them, still inside a driver. Process-wide, as winmm is, and
// never destroyed: a driver may return after the service has gone.
LONG stuckOpens = 0;

// One open, shared by the thread that makes it and the caller that waits for it; the last
// of the two to let go of it frees it.
struct OpenCall {
  UINT id;
  HMIDIOUT handle = nullptr;
  MMRESULT result = MMSYSERR_ERROR;
  HANDLE back = nullptr;  // set once the result is there
  LONG owners = 2;
  LONG givenUp = 0;  // the caller no longer waits: nobody takes the handle
};

// Lets go of call; the last one frees it, and closes a handle nobody took.
void LetGo(OpenCall* call) {
  if (InterlockedDecrement(&call->owners) != 0) return;
  if (call->givenUp) {
    if (call->result == MMSYSERR_NOERROR) Api().close(call->handle);  // never used
    InterlockedDecrement(&stuckOpens);
  }
  CloseHandle(call->back);
  delete call;
}

DWORD WINAPI OpenOnItsThread(void* param) {
  auto* call = static_cast<OpenCall*>(param);
  call->result = Api().open(&call->handle, call->id, 0, 0, CALLBACK_NULL);
  SetEvent(call->back);
  LetGo(call);
  return 0;
}

}  // namespace

void LoadWinmmAhead() {
  if (!aheadThread) aheadThread = CreateThread(nullptr, 0, LoadOnItsThread, nullptr, 0, nullptr);
}

const char* WinmmOwnResultText(MMRESULT code) {
  if (code == kMidiNoAnswer) return "The MIDI driver does not answer.";
  return nullptr;
}

void WinmmOutputService::WhileWaiting(WaitHook hook) {
  hook_ = std::move(hook);
  hookThread_ = GetCurrentThreadId();
}

bool WinmmOutputService::WaitForOpen(void* done) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(openBound_.count());
  const bool hook = hook_.call && hookThread_ == GetCurrentThreadId() && !insideHook_;
  const auto interval = static_cast<ULONGLONG>(std::max<long long>(hook_.interval.count(), 1));
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return WaitForSingleObject(done, 0) == WAIT_OBJECT_0;
    const auto wait =
        static_cast<DWORD>(hook ? std::min(deadline - now, interval) : deadline - now);
    // Woken as soon as the window has something to paint or a message sent to it.
    const DWORD woke =
        hook ? MsgWaitForMultipleObjects(1, &done, FALSE, wait, QS_PAINT | QS_SENDMESSAGE)
             : WaitForSingleObject(done, wait);
    if (woke == WAIT_OBJECT_0) return true;
    if (hook) {
      insideHook_ = true;
      hook_.call();
      insideHook_ = false;
    }
  }
}

std::string AnsiFieldToUtf8(const char* field, std::size_t size) {
  const auto length = static_cast<int>(strnlen(field, size));
  if (length == 0) return {};
  const int wide = MultiByteToWideChar(CP_ACP, 0, field, length, nullptr, 0);
  std::wstring utf16(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, field, length, utf16.data(), wide);
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

std::string ProductName(const char (&field)[32]) {
  return CutUtf8(AnsiFieldToUtf8(field, sizeof field), sizeof field - 1);
}

std::uint32_t WinmmOutputService::midiOutGetNumDevs() {
  return Api().getNumDevs ? Api().getNumDevs() : 0;
}

MMRESULT WinmmOutputService::midiOutGetDevCapsA(MidiDeviceId id, MidiOutCaps& caps) {
  if (!Api().getDevCaps) return MMSYSERR_NODRIVER;
  MIDIOUTCAPSA record;
  // -1 widens to the platform's MIDI_MAPPER.
  const MMRESULT result =
      Api().getDevCaps(static_cast<UINT_PTR>(static_cast<UINT>(id)), &record, sizeof record);
  if (result == MMSYSERR_NOERROR) caps.szPname = ProductName(record.szPname);
  return result;
}

MMRESULT WinmmOutputService::midiOutOpen(OutDevHandle* handle, MidiDeviceId id) {
  *handle = 0;
  if (!Api().open) return MMSYSERR_NODRIVER;
  if (InterlockedCompareExchange(&stuckOpens, 0, 0) > 0) return kMidiNoAnswer;
  auto* call = new OpenCall{static_cast<UINT>(id)};
  call->back = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread =
      call->back ? CreateThread(nullptr, 0, OpenOnItsThread, call, 0, nullptr) : nullptr;
  if (!thread) {  // no thread to spare: the open waits here
    HMIDIOUT opened = nullptr;
    const MMRESULT result = Api().open(&opened, static_cast<UINT>(id), 0, 0, CALLBACK_NULL);
    if (result == MMSYSERR_NOERROR) *handle = reinterpret_cast<OutDevHandle>(opened);
    if (call->back) CloseHandle(call->back);
    delete call;
    return result;
  }
  CloseHandle(thread);
  if (!WaitForOpen(call->back)) {
    // Counted before the thread can see it given up, so that it never counts below zero.
    InterlockedIncrement(&stuckOpens);
    InterlockedExchange(&call->givenUp, 1);
    if (InterlockedDecrement(&call->owners) != 0) return kMidiNoAnswer;  // it closes the handle
    // Back just at the bound after all: the result is the caller's.
    InterlockedDecrement(&stuckOpens);
    call->givenUp = 0;
    call->owners = 1;
  }
  const MMRESULT result = call->result;
  if (result == MMSYSERR_NOERROR) *handle = reinterpret_cast<OutDevHandle>(call->handle);
  LetGo(call);
  return result;
}

MMRESULT WinmmOutputService::midiOutClose(OutDevHandle handle) {
  if (!Api().close) return MMSYSERR_NODRIVER;
  return Api().close(reinterpret_cast<HMIDIOUT>(handle));
}

MMRESULT WinmmOutputService::midiOutGetErrorTextA(MMRESULT code, std::string& text) {
  if (const char* own = WinmmOwnResultText(code)) {
    text = own;
    return MMSYSERR_NOERROR;
  }
  if (!Api().getErrorText) return MMSYSERR_NODRIVER;
  // Whatever the result, the buffer comes back: what the platform wrote before its NUL,
  // or the blanks it left alone.
  char buffer[128];
  std::memset(buffer, ' ', sizeof buffer);
  const MMRESULT result = Api().getErrorText(code, buffer, sizeof buffer);
  text = AnsiFieldToUtf8(buffer, sizeof buffer);
  return result;
}

MMRESULT WinmmOutputService::midiOutShortMsg(OutDevHandle handle, std::uint32_t word) {
  if (!Api().shortMsg) return MMSYSERR_NODRIVER;
  return Api().shortMsg(reinterpret_cast<HMIDIOUT>(handle), word);
}

}  // namespace quorvi
