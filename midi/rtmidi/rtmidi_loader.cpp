// SPDX-License-Identifier: MIT
#include "midi/rtmidi/rtmidi_loader.h"

#include <dlfcn.h>

#include "midi/rtmidi/rtmidi_module.h"

namespace quorvi {

LoadedRtMidiService::LoadedRtMidiService(std::string clientName, std::string moduleDir,
                                         std::function<bool()> present)
    : clientName_(std::move(clientName)),
      moduleDir_(moduleDir.empty() ? ModuleDir() : std::move(moduleDir)),
      present_(std::move(present)) {
  Real();  // reaching the sequencer overlaps the program's start
}

// The module stays loaded: its code ran on threads that may still be winding down.
LoadedRtMidiService::~LoadedRtMidiService() = default;

MidiOutputService* LoadedRtMidiService::Real() {
  if (real_ || !loadFailure_.empty() || !present_()) return real_.get();
  const std::string file = moduleDir_ + "/" + kRtMidiModuleFile;
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto make =
      module ? reinterpret_cast<RtMidiServiceFactory>(dlsym(module, kRtMidiModuleEntry)) : nullptr;
  if (!make) {
    const char* error = dlerror();
    loadFailure_ =
        "The ALSA sequencer's module could not be loaded: " + std::string(error ? error : file);
    return nullptr;
  }
  real_.reset(make(clientName_.c_str()));
  return real_.get();
}

MMRESULT LoadedRtMidiService::Absent(MMRESULT code) {
  return loadFailure_.empty() ? failures_.Fail(code) : failures_.Fail(code, loadFailure_);
}

std::uint32_t LoadedRtMidiService::midiOutGetNumDevs() {
  MidiOutputService* real = Real();
  return real ? real->midiOutGetNumDevs() : 0;
}

MMRESULT LoadedRtMidiService::midiOutGetDevCapsA(MidiDeviceId id, MidiOutCaps& caps) {
  if (real_) return real_->midiOutGetDevCapsA(id, caps);
  return Absent(id == kMidiMapper ? kMidiNoDriver : kMidiBadDeviceId);
}

MMRESULT LoadedRtMidiService::midiOutOpen(OutDevHandle* handle, MidiDeviceId id) {
  if (real_) return real_->midiOutOpen(handle, id);
  *handle = 0;
  return Absent(id == kMidiMapper ? kMidiNoDriver : kMidiBadDeviceId);
}

MMRESULT LoadedRtMidiService::midiOutClose(OutDevHandle handle) {
  return real_ ? real_->midiOutClose(handle) : failures_.Fail(kMidiInvalidHandle);
}

MMRESULT LoadedRtMidiService::midiOutGetErrorTextA(MMRESULT code, std::string& text) {
  return real_ ? real_->midiOutGetErrorTextA(code, text) : failures_.ErrorText(code, text);
}

MMRESULT LoadedRtMidiService::midiOutShortMsg(OutDevHandle handle, std::uint32_t word) {
  return real_ ? real_->midiOutShortMsg(handle, word) : failures_.Fail(kMidiInvalidHandle);
}

}  // namespace quorvi
