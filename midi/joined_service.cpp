// SPDX-License-Identifier: MIT
#include "midi/joined_service.h"

#include <limits>

#include "midi/result_codes.h"

namespace quorvi {

std::uint32_t JoinedService::midiOutGetNumDevs() {
  firstCount_ = first_.midiOutGetNumDevs();
  const std::uint32_t restCount = rest_.midiOutGetNumDevs();
  labelled_ = !labels_.first.empty() && !labels_.rest.empty() && firstCount_ > 0 && restCount > 0;
  const std::uint64_t total = std::uint64_t{firstCount_} + restCount;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
}

std::pair<MidiOutputService*, MidiDeviceId> JoinedService::Route(MidiDeviceId id) {
  if (static_cast<std::uint32_t>(id) < firstCount_) return {&first_, id};
  return {&rest_, static_cast<MidiDeviceId>(static_cast<std::uint32_t>(id) - firstCount_)};
}

MMRESULT JoinedService::From(MidiOutputService* service, MMRESULT result) {
  if (result != kMidiNoError) origin_[result] = service;
  return result;
}

// The mapper is the first service's while it answers as one, else the rest's: the
// built-in synthesizer has none, and JACK's virtual port wins over ALSA's when a JACK
// server runs. The answer of the latest mapper query decides where a mapper open goes.
MMRESULT JoinedService::midiOutGetDevCapsA(MidiDeviceId id, MidiOutCaps& caps) {
  if (id == kMidiMapper) {
    mapper_ = &first_;
    if (first_.midiOutGetDevCapsA(id, caps) == kMidiNoError) return kMidiNoError;
    mapper_ = &rest_;
    return From(&rest_, rest_.midiOutGetDevCapsA(id, caps));
  }
  if (id < 0) return From(&rest_, rest_.midiOutGetDevCapsA(id, caps));
  auto [service, own] = Route(id);
  const MMRESULT result = From(service, service->midiOutGetDevCapsA(own, caps));
  if (result == kMidiNoError && labelled_)
    caps.szPname += " (" + (service == &first_ ? labels_.first : labels_.rest) + ")";
  return result;
}

MidiOutputService* JoinedService::Mapper() {
  if (mapper_) return mapper_;
  MidiOutCaps ignored;
  return first_.midiOutGetDevCapsA(kMidiMapper, ignored) == kMidiNoError ? &first_ : &rest_;
}

MMRESULT JoinedService::midiOutOpen(OutDevHandle* handle, MidiDeviceId id) {
  *handle = 0;
  auto [service, own] = id == kMidiMapper ? std::pair{Mapper(), id}
                        : id < 0          ? std::pair{&rest_, id}
                                          : Route(id);
  OutDevHandle inner = 0;
  const MMRESULT result = From(service, service->midiOutOpen(&inner, own));
  if (result != kMidiNoError) return result;
  *handle = open_.Add({service, inner});
  return kMidiNoError;
}

MMRESULT JoinedService::midiOutClose(OutDevHandle handle) {
  auto* opened = open_.Find(handle);
  if (!opened) return From(this, kMidiInvalidHandle);
  auto [service, inner] = *opened;
  open_.Remove(handle);
  return From(service, service->midiOutClose(inner));
}

MMRESULT JoinedService::midiOutShortMsg(OutDevHandle handle, std::uint32_t word) {
  auto* opened = open_.Find(handle);
  if (!opened) return From(this, kMidiInvalidHandle);
  return From(opened->first, opened->first->midiOutShortMsg(opened->second, word));
}

// A code names the reason of the service whose failure it last was; a code that came
// from neither is asked of both.
MMRESULT JoinedService::midiOutGetErrorTextA(MMRESULT code, std::string& text) {
  auto it = origin_.find(code);
  if (it != origin_.end() && it->second != this)
    return it->second->midiOutGetErrorTextA(code, text);
  if (rest_.midiOutGetErrorTextA(code, text) == kMidiNoError) return kMidiNoError;
  text.clear();
  if (first_.midiOutGetErrorTextA(code, text) == kMidiNoError) return kMidiNoError;
  text.clear();
  if (const char* shared = MidiResultText(code)) {
    text = shared;
    return kMidiNoError;
  }
  return kMidiInvalidParam;
}

}  // namespace quorvi
