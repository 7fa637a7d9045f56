// SPDX-License-Identifier: MIT
#include "midi/rtmidi/rtmidi_loader.h"

#include <dlfcn.h>

#include "midi/result_codes.h"
#include "midi/rtmidi/rtmidi_module.h"

namespace quorvi {

LoadedRtMidiService::LoadedRtMidiService(std::string clientName, std::string moduleDir,
                                         std::function<bool()> present)
    : clientName_(std::move(clientName)),
      moduleDir_(moduleDir.empty() ? ModuleDir() : std::move(moduleDir)),
      present_(std::move(present)) {
  // The result is ignored: a failed load stays in loadFailure_, and an absent sequencer is asked
  // for again by Count.
  Real();  // reaching the sequencer overlaps the program's start
}

// The module stays loaded: its code ran on threads that may still be winding down.
LoadedRtMidiService::~LoadedRtMidiService() = default;

MidiBackend* LoadedRtMidiService::Real() {
  // A failed load is final for this object, since loadFailure_ blocks another try; an absent
  // sequencer leaves no mark, so the next call checks again.
  if (real_ || !loadFailure_.empty() || !present_()) return real_.get();
  const std::string file = moduleDir_ + "/" + kRtMidiModuleFile;
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto make =
      module ? reinterpret_cast<RtMidiServiceFactory>(dlsym(module, kRtMidiModuleEntry)) : nullptr;
  if (!make) {
    // Covers both a failed dlopen and a missing entry symbol; dlerror may return null, and the
    // file name then stands in.
    const char* error = dlerror();
    loadFailure_ =
        "The ALSA sequencer's module could not be loaded: " + std::string(error ? error : file);
    return nullptr;
  }
  // Must follow dlopen, as handlers are set only in libraries already loaded, and precede make,
  // whose service starts reaching the drivers on another thread.
  SilenceDriverLibraries();  // librtmidi brings ALSA and libjack
  real_.reset(make(clientName_.c_str()));
  return real_.get();
}

std::uint32_t LoadedRtMidiService::Count() {
  // Besides the constructor, only this call can load the module, so a sequencer that appears later
  // is found when devices are counted again.
  MidiBackend* real = Real();
  return real ? real->Count() : 0;
}

MidiStatus LoadedRtMidiService::Caps(MidiDeviceId id, MidiOutCaps& caps) {
  // Uses real_ and not Real(): a service loaded here would have no snapshot yet for id to refer
  // to.
  if (real_) return real_->Caps(id, caps);
  return Absent(id == kMidiMapper ? kMidiNoDriver : kMidiBadDeviceId);
}

MidiStatus LoadedRtMidiService::Open(OutDevHandle& handle, MidiDeviceId id) {
  if (real_) return real_->Open(handle, id);
  // Cleared so that the caller holds no stale handle after the failure.
  handle = 0;
  return Absent(id == kMidiMapper ? kMidiNoDriver : kMidiBadDeviceId);
}

MidiStatus LoadedRtMidiService::Close(OutDevHandle handle) {
  // Without a module no open has succeeded, so no handle can be valid.
  return real_ ? real_->Close(handle) : Failed(kMidiInvalidHandle);
}

MMRESULT LoadedRtMidiService::Send(OutDevHandle handle, std::uint32_t word) {
  return real_ ? real_->Send(handle, word) : kMidiInvalidHandle;
}

}  // namespace quorvi
