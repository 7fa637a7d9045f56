// SPDX-License-Identifier: MIT
#include "midi/winmm/winmm_service.h"

// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include <cstring>

#include "midi/visible_text.h"

namespace quorvi {
namespace {

static_assert(sizeof(MIDIOUTCAPSA) == 52, "the capabilities record is 52 bytes");

// winmm.dll comes in at the first MIDI call, not with the program: linked in, it and
// what it needs (the ACM, COM) would load before the program's own code runs, at a
// cost the window waits for.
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

const Winmm& Api() {
  static const Winmm api = LoadWinmm();
  return api;
}

}  // namespace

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
  HMIDIOUT opened = nullptr;
  const MMRESULT result = Api().open
                              ? Api().open(&opened, static_cast<UINT>(id), 0, 0, CALLBACK_NULL)
                              : MMSYSERR_NODRIVER;
  *handle = result == MMSYSERR_NOERROR ? reinterpret_cast<OutDevHandle>(opened) : 0;
  return result;
}

MMRESULT WinmmOutputService::midiOutClose(OutDevHandle handle) {
  if (!Api().close) return MMSYSERR_NODRIVER;
  return Api().close(reinterpret_cast<HMIDIOUT>(handle));
}

MMRESULT WinmmOutputService::midiOutGetErrorTextA(MMRESULT code, std::string& text) {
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
