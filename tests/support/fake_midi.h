// SPDX-License-Identifier: MIT
#pragma once
// A MIDI output service with scripted results and a log of every call, in order.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "midi/backend.h"
#include "midi/output_service.h"
#include "midi/result_codes.h"

namespace quorvi::test {

struct MidiCall {
  std::string op;  // "caps", "open", "close", "text", "short"
  std::int64_t arg = 0;
  std::uint32_t word = 0;
  bool operator==(const MidiCall&) const = default;
};

class FakeMidi : public MidiOutputService {
 public:
  std::uint32_t numDevs = 0;
  std::map<MidiDeviceId, std::string> names;  // destinations that answer a query
  std::map<MidiDeviceId, MMRESULT> openResult;
  MMRESULT closeResult = kMidiNoError;
  std::map<MMRESULT, std::string> errorTexts;
  std::optional<MMRESULT> errorTextResult;  // forces the lookup's own result
  bool logCaps = true;
  std::vector<MidiCall> calls;
  OutDevHandle nextHandle = 0x100;

  std::uint32_t midiOutGetNumDevs() override { return numDevs; }

  MMRESULT midiOutGetDevCapsA(MidiDeviceId id, MidiOutCaps& caps) override {
    if (logCaps) calls.push_back({"caps", id});
    auto it = names.find(id);
    if (it == names.end()) return kMidiBadDeviceId;
    caps.szPname = it->second;
    return kMidiNoError;
  }

  MMRESULT midiOutOpen(OutDevHandle* handle, MidiDeviceId id) override {
    calls.push_back({"open", id});
    auto it = openResult.find(id);
    if (it != openResult.end() && it->second != kMidiNoError) {
      *handle = 0xBAD;  // what a driver may leave behind; the caller must not keep it
      return it->second;
    }
    *handle = nextHandle++;
    openIds[*handle] = id;
    return kMidiNoError;
  }

  MMRESULT midiOutClose(OutDevHandle handle) override {
    calls.push_back({"close", static_cast<std::int64_t>(handle)});
    return closeResult;
  }

  MMRESULT midiOutGetErrorTextA(MMRESULT code, std::string& text) override {
    calls.push_back({"text", code});
    auto it = errorTexts.find(code);
    if (it != errorTexts.end()) text = it->second;
    if (errorTextResult) return *errorTextResult;
    return it == errorTexts.end() ? kMidiInvalidParam : kMidiNoError;
  }

  MMRESULT midiOutShortMsg(OutDevHandle handle, std::uint32_t word) override {
    calls.push_back({"short", static_cast<std::int64_t>(handle), word});
    return handle == 0 ? kMidiInvalidHandle : kMidiNoError;
  }

  // Failures that came to open handles after their open, each told once.
  std::map<OutDevHandle, MMRESULT> lateFailures;
  std::function<void()> wake;  // who the service wakes for one

  void WatchLateFailures(std::function<void()> w) override { wake = std::move(w); }
  MMRESULT LateFailure(OutDevHandle handle) override {
    calls.push_back({"late", static_cast<std::int64_t>(handle)});
    auto it = lateFailures.find(handle);
    if (it == lateFailures.end()) return kMidiNoError;
    const MMRESULT code = it->second;
    lateFailures.erase(it);
    return code;
  }

  std::vector<MidiCall> Calls(const std::string& op) const {
    std::vector<MidiCall> out;
    for (const auto& c : calls)
      if (c.op == op) out.push_back(c);
    return out;
  }

  std::map<OutDevHandle, MidiDeviceId> openIds;
};

// A MIDI backend with scripted results, each failure with its reason, and a log of
// every call, in order.
class FakeBackend : public MidiBackend {
 public:
  std::uint32_t numDevs = 0;
  std::map<MidiDeviceId, std::string> names;  // destinations that answer a query
  std::map<MidiDeviceId, MidiStatus> openResult;
  std::vector<MidiCall> calls;
  OutDevHandle nextHandle = 0x100;
  std::map<OutDevHandle, MidiDeviceId> openIds;

  std::uint32_t Count() override { return numDevs; }
  MidiStatus Caps(MidiDeviceId id, MidiOutCaps& caps) override {
    auto it = names.find(id);
    if (it == names.end()) return Failed(kMidiBadDeviceId);
    caps.szPname = it->second;
    return {};
  }
  MidiStatus Open(OutDevHandle& handle, MidiDeviceId id) override {
    calls.push_back({"open", id});
    if (!names.contains(id)) return Failed(kMidiBadDeviceId);
    if (auto it = openResult.find(id); it != openResult.end() && !it->second.ok())
      return it->second;
    handle = nextHandle++;
    openIds[handle] = id;
    return {};
  }
  MidiStatus Close(OutDevHandle handle) override {
    calls.push_back({"close", static_cast<std::int64_t>(handle)});
    return {};
  }
  MMRESULT Send(OutDevHandle handle, std::uint32_t word) override {
    calls.push_back({"short", static_cast<std::int64_t>(handle), word});
    return kMidiNoError;
  }
  std::map<OutDevHandle, MidiStatus> lateFailures;
  std::function<void()> wake;
  void WatchLateFailures(std::function<void()> w) override { wake = std::move(w); }
  MidiStatus LateFailure(OutDevHandle handle) override {
    auto it = lateFailures.find(handle);
    return it == lateFailures.end() ? MidiStatus{} : it->second;
  }
  WaitHook waitHook;  // what its waits would run
  void WhileWaiting(WaitHook hook) override { waitHook = std::move(hook); }
  std::vector<MidiCall> Calls(const std::string& op) const {
    std::vector<MidiCall> out;
    for (const auto& c : calls)
      if (c.op == op) out.push_back(c);
    return out;
  }
};

}  // namespace quorvi::test
