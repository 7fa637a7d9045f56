#include "midi/joined_service.h"

#include <limits>

namespace quorvi {

std::uint32_t JoinedService::midiOutGetNumDevs() {
  firstCount_ = first_.midiOutGetNumDevs();
  const std::uint64_t total = std::uint64_t{firstCount_} + rest_.midiOutGetNumDevs();
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
}

std::pair<MidiOutputService*, MidiDeviceId> JoinedService::Route(MidiDeviceId id) {
  if (id < 0) return {&rest_, id};
  if (static_cast<std::uint32_t>(id) < firstCount_) return {&first_, id};
  return {&rest_, static_cast<MidiDeviceId>(static_cast<std::uint32_t>(id) - firstCount_)};
}

MMRESULT JoinedService::midiOutGetDevCapsA(MidiDeviceId id, MidiOutCaps& caps) {
  auto [service, own] = Route(id);
  return service->midiOutGetDevCapsA(own, caps);
}

MMRESULT JoinedService::midiOutOpen(OutDevHandle* handle, MidiDeviceId id) {
  *handle = 0;
  auto [service, own] = Route(id);
  OutDevHandle inner = 0;
  const MMRESULT result = service->midiOutOpen(&inner, own);
  if (result != kMidiNoError) return result;
  *handle = open_.Add({service, inner});
  return kMidiNoError;
}

MMRESULT JoinedService::midiOutClose(OutDevHandle handle) {
  auto* opened = open_.Find(handle);
  if (!opened) return kInvalidHandle;
  auto [service, inner] = *opened;
  open_.Remove(handle);
  return service->midiOutClose(inner);
}

MMRESULT JoinedService::midiOutShortMsg(OutDevHandle handle, std::uint32_t word) {
  auto* opened = open_.Find(handle);
  if (!opened) return kInvalidHandle;
  return opened->first->midiOutShortMsg(opened->second, word);
}

// The two services number their codes apart; whichever knows the code names it.
MMRESULT JoinedService::midiOutGetErrorTextA(MMRESULT code, std::string& text) {
  if (rest_.midiOutGetErrorTextA(code, text) == kMidiNoError) return kMidiNoError;
  text.clear();
  return first_.midiOutGetErrorTextA(code, text);
}

}  // namespace quorvi
