// SPDX-License-Identifier: MIT
// A MIDI output driver for the tests, loaded by the platform's own winmm: under Wine 8.0,
// winmm installs the module that mmdevapi names as its audio driver, so this one DLL is
// both: an audio driver with no endpoints, and the MIDI output devices below. Every word
// it is given, and every open, close and reset, is written to the file named by the
// environment variable QUORVI_TEST_MIDI_LOG, one line each:
//   <pid> <ns> OPEN <device> <result> | CLOSE <device> <result> | DATA <device> <word, hex>
//   | RESET <device> | OPENING <device> <0> (a slow device's open has begun to wait)
// <ns> is QueryPerformanceCounter in nanoseconds (Wine: CLOCK_MONOTONIC_RAW).
// Where QUORVI_TEST_MIDI_SLOW_COUNT is set, the process's first device count takes that
// many milliseconds.

// clang-format off
#include <windows.h>
#include <mmsystem.h>
#include <mmddk.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <cwchar>

// winmm's export for drivers, which the headers leave out.
extern "C" BOOL WINAPI DriverCallback(DWORD_PTR callback, DWORD flags, HDRVR device, DWORD message,
                                      DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);

namespace {

enum class Kind { Plays, Busy, NoCaps, Unknown, Slow };

// An open's result no winmm has a text for.
constexpr DWORD kUnknownResult = 99;

struct Device {
  const wchar_t* name;
  Kind kind;
};

// What the tests rely on: 0 plays (the mapper's device too), 1 is always in use, 2 does
// not answer its capabilities query, 3 plays and has a letter outside ASCII in its name,
// 4 plays and its name fills all 32 places of the field, with no NUL, 5 fails its open
// with a code that has no text, 6 plays but each open waits until the event kSlowGate is
// set (wininfo release), at most a minute, and then succeeds.
constexpr Device kDevices[] = {{L"Quorvi Test Synth", Kind::Plays},
                               {L"Quorvi Test Busy", Kind::Busy},
                               {L"Quorvi Test Hidden", Kind::NoCaps},
                               {L"Quorvi T\u00e9st Port", Kind::Plays},
                               {L"Quorvi Test Port With 32 Letters", Kind::Plays},
                               {L"Quorvi Test Odd", Kind::Unknown},
                               {L"Quorvi Test Slow", Kind::Slow}};
constexpr wchar_t kSlowGate[] = L"QuorviTestMidiSlowOpen";
constexpr UINT kCount = sizeof kDevices / sizeof kDevices[0];

HANDLE log_file = INVALID_HANDLE_VALUE;

void OpenLog() {
  if (log_file != INVALID_HANDLE_VALUE) return;
  wchar_t path[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"QUORVI_TEST_MIDI_LOG", path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  // Several processes may load the driver (the program, the tests' helpers): each appends.
  log_file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

long long NowNs() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  const long long f = frequency.QuadPart;
  return count.QuadPart / f * 1000000000LL + count.QuadPart % f * 1000000000LL / f;
}

void Log(const char* what, UINT device, unsigned long value, bool hex) {
  const long long now = NowNs();  // first: the stamp is when the driver got the call
  OpenLog();
  if (log_file == INVALID_HANDLE_VALUE) return;
  char line[128];
  const int n =
      std::snprintf(line, sizeof line, hex ? "%lu %lld %s %u %08lx\n" : "%lu %lld %s %u %lu\n",
                    GetCurrentProcessId(), now, what, device, value);
  DWORD written = 0;
  if (n > 0) WriteFile(log_file, line, static_cast<DWORD>(n), &written, nullptr);
}

// What an open device keeps: its number and the client's callback.
struct Open {
  UINT device;
  MIDIOPENDESC desc;
  DWORD flags;
};

void Notify(const Open& open, UINT message) {
  DriverCallback(open.desc.dwCallback, HIWORD(open.flags), reinterpret_cast<HDRVR>(open.desc.hMidi),
                 message, open.desc.dwInstance, 0, 0);
}

DWORD Caps(UINT device, MIDIOUTCAPSW* out, DWORD_PTR size) {
  if (kDevices[device].kind == Kind::NoCaps) return MMSYSERR_NOTENABLED;
  MIDIOUTCAPSW caps{};
  caps.wMid = 0xFFFF;  // "unmapped" manufacturer and product
  caps.wPid = 0xFFFF;
  caps.vDriverVersion = 0x0100;
  // As a driver may: the name's NUL only where it fits.
  std::wcsncpy(caps.szPname, kDevices[device].name, MAXPNAMELEN);
  caps.wTechnology = MOD_SYNTH;
  caps.wVoices = 16;
  caps.wNotes = 16;
  caps.wChannelMask = 0xFFFF;
  std::memcpy(out, &caps, size < sizeof caps ? size : sizeof caps);
  return MMSYSERR_NOERROR;
}

DWORD OpenDevice(UINT device, DWORD_PTR* user, const MIDIOPENDESC* desc, DWORD flags) {
  const Kind kind = kDevices[device].kind;
  if (kind == Kind::Slow) {
    // One set of the event lets one open through.
    HANDLE gate = CreateEventW(nullptr, FALSE, FALSE, kSlowGate);
    Log("OPENING", device, 0, false);
    if (gate) {
      WaitForSingleObject(gate, 60000);
      CloseHandle(gate);
    }
  }
  const DWORD result = kind == Kind::Busy      ? MMSYSERR_ALLOCATED
                       : kind == Kind::Unknown ? kUnknownResult
                                               : MMSYSERR_NOERROR;
  Log("OPEN", device, result, false);
  if (result != MMSYSERR_NOERROR) return result;
  auto* open = new Open{device, *desc, flags};
  *user = reinterpret_cast<DWORD_PTR>(open);
  Notify(*open, MOM_OPEN);
  return result;
}

// The first count in a process takes QUORVI_TEST_MIDI_SLOW_COUNT milliseconds where that is
// set, as a driver that loads slowly does.
void SlowFirstCount() {
  static LONG counted = 0;
  if (InterlockedExchange(&counted, 1) != 0) return;
  wchar_t ms[16];
  const DWORD n = GetEnvironmentVariableW(L"QUORVI_TEST_MIDI_SLOW_COUNT", ms, 16);
  if (n > 0 && n < 16) Sleep(static_cast<DWORD>(std::wcstoul(ms, nullptr, 10)));
}

}  // namespace

extern "C" {

__declspec(dllexport) DWORD WINAPI
    modMessage(UINT device, UINT message, DWORD_PTR user, DWORD_PTR param1, DWORD_PTR param2) {
  auto* open = reinterpret_cast<Open*>(user);
  switch (message) {
    case DRVM_INIT:
    case DRVM_EXIT:
    case DRVM_ENABLE:
    case DRVM_DISABLE:
      return MMSYSERR_NOERROR;
    case MODM_GETNUMDEVS:
      SlowFirstCount();
      return kCount;
  }
  if (device >= kCount) return MMSYSERR_BADDEVICEID;
  switch (message) {
    case MODM_GETDEVCAPS:
      return Caps(device, reinterpret_cast<MIDIOUTCAPSW*>(param1), param2);
    case MODM_OPEN:
      return OpenDevice(device, reinterpret_cast<DWORD_PTR*>(user),
                        reinterpret_cast<const MIDIOPENDESC*>(param1), static_cast<DWORD>(param2));
    case MODM_CLOSE:
      Log("CLOSE", device, MMSYSERR_NOERROR, false);
      if (open) {
        Notify(*open, MOM_CLOSE);
        delete open;
      }
      return MMSYSERR_NOERROR;
    case MODM_DATA:
      Log("DATA", device, static_cast<unsigned long>(param1), true);
      return MMSYSERR_NOERROR;
    case MODM_RESET:
      Log("RESET", device, 0, false);
      return MMSYSERR_NOERROR;
    default:
      return MMSYSERR_NOTSUPPORTED;  // winmm prepares headers itself
  }
}

__declspec(dllexport) LRESULT CALLBACK DriverProc(DWORD_PTR, HDRVR, UINT message, LPARAM, LPARAM) {
  switch (message) {
    case DRV_LOAD:
    case DRV_FREE:
    case DRV_OPEN:
    case DRV_CLOSE:
    case DRV_ENABLE:
    case DRV_DISABLE:
      return 1;
    default:
      return 0;
  }
}

// The audio-driver side mmdevapi asks for: a driver that is there and has no endpoints.
__declspec(dllexport) int WINAPI GetPriority() { return 2; }  // above "unavailable"

__declspec(dllexport) HRESULT WINAPI
    GetEndpointIDs(int, WCHAR*** ids, GUID** guids, UINT* count, UINT* default_index) {
  *ids = nullptr;
  *guids = nullptr;
  *count = 0;
  *default_index = 0;
  return S_OK;
}

__declspec(dllexport) HRESULT WINAPI GetAudioEndpoint(void*, void*, void** client) {
  *client = nullptr;
  return E_NOTIMPL;
}

__declspec(dllexport) HRESULT WINAPI GetAudioSessionManager(void*, void** manager) {
  *manager = nullptr;
  return E_NOTIMPL;
}

}  // extern "C"
