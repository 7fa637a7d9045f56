// SPDX-License-Identifier: MIT
#include "midi/winmm/winmm_service.h"

// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include <cstring>

namespace quorvi {

static_assert(sizeof(MIDIOUTCAPSA) == 52, "the capabilities record is 52 bytes");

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

std::uint32_t WinmmOutputService::midiOutGetNumDevs() { return ::midiOutGetNumDevs(); }

MMRESULT WinmmOutputService::midiOutGetDevCapsA(MidiDeviceId id, MidiOutCaps& caps) {
  MIDIOUTCAPSA record;
  // -1 widens to the platform's MIDI_MAPPER.
  const MMRESULT result =
      ::midiOutGetDevCapsA(static_cast<UINT_PTR>(static_cast<UINT>(id)), &record, sizeof record);
  if (result == MMSYSERR_NOERROR)
    caps.szPname = AnsiFieldToUtf8(record.szPname, sizeof record.szPname);
  return result;
}

MMRESULT WinmmOutputService::midiOutOpen(OutDevHandle* handle, MidiDeviceId id) {
  HMIDIOUT opened = nullptr;
  const MMRESULT result = ::midiOutOpen(&opened, static_cast<UINT>(id), 0, 0, CALLBACK_NULL);
  *handle = result == MMSYSERR_NOERROR ? reinterpret_cast<OutDevHandle>(opened) : 0;
  return result;
}

MMRESULT WinmmOutputService::midiOutClose(OutDevHandle handle) {
  return ::midiOutClose(reinterpret_cast<HMIDIOUT>(handle));
}

MMRESULT WinmmOutputService::midiOutGetErrorTextA(MMRESULT code, std::string& text) {
  char buffer[128];
  std::memset(buffer, ' ', sizeof buffer);
  const MMRESULT result = ::midiOutGetErrorTextA(code, buffer, sizeof buffer);
  text = result == MMSYSERR_NOERROR ? AnsiFieldToUtf8(buffer, sizeof buffer) : std::string();
  return result;
}

MMRESULT WinmmOutputService::midiOutShortMsg(OutDevHandle handle, std::uint32_t word) {
  return ::midiOutShortMsg(reinterpret_cast<HMIDIOUT>(handle), word);
}

}  // namespace quorvi
