// SPDX-License-Identifier: MIT
#include "midi/joined_service.h"

#include <algorithm>
#include <limits>

#include "midi/result_codes.h"

namespace quorvi {

// Joins two backends into one device list by shifting the second one's ids past the first one's
// count. Count has to run before devices are asked for by id, since it stores the split that Route
// works from and settles whether names get a driver label. Open wraps the backend and its handle
// in a handle of its own, which Close, Send and LateFailure look up to reach the right side.
std::uint32_t JoinedService::Count() {
  firstCount_ = first_.Count();
  const std::uint32_t restCount = rest_.Count();
  labelled_ = !labels_.first.empty() && !labels_.rest.empty() && firstCount_ > 0 && restCount > 0;
  // Added in 64 bits, so that a sum too large for the result is capped rather than wrapped to a
  // small number.
  const std::uint64_t total = std::uint64_t{firstCount_} + restCount;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
}

std::pair<MidiBackend*, MidiDeviceId> JoinedService::Route(MidiDeviceId id) {
  // With firstCount_ at 3, id 2 stays 2 on first_ and id 3 becomes 0 on rest_.
  if (static_cast<std::uint32_t>(id) < firstCount_) return {&first_, id};
  return {&rest_, static_cast<MidiDeviceId>(static_cast<std::uint32_t>(id) - firstCount_)};
}

// The mapper is the first backend's while it answers as one, else the rest's: the
// built-in synthesizer has none, and JACK's virtual port wins over ALSA's when a JACK
// server runs. The answer of the latest mapper query decides where a mapper open goes.
MidiStatus JoinedService::Caps(MidiDeviceId id, MidiOutCaps& caps) {
  if (id == kMidiMapper) {
    mapper_ = &first_;
    if (first_.Caps(id, caps).ok()) return {};
    mapper_ = &rest_;
    return rest_.Caps(id, caps);
  }
  // Other negative ids skip Route, which would shift them by firstCount_.
  if (id < 0) return rest_.Caps(id, caps);
  auto [backend, own] = Route(id);
  MidiStatus status = backend->Caps(own, caps);
  if (status.ok() && labelled_)
    caps.szPname = WithDriver(caps.szPname, backend == &first_ ? labels_.first : labels_.rest);
  return status;
}

MidiBackend* JoinedService::Mapper() {
  // No mapper query yet: first_ is asked now, and the answer is not kept.
  if (mapper_) return mapper_;
  MidiOutCaps ignored;
  return first_.Caps(kMidiMapper, ignored).ok() ? &first_ : &rest_;
}

MidiStatus JoinedService::Open(OutDevHandle& handle, MidiDeviceId id) {
  handle = 0;
  auto [backend, own] = id == kMidiMapper ? std::pair{Mapper(), id}
                        : id < 0          ? std::pair{&rest_, id}
                                          : Route(id);
  OutDevHandle inner = 0;
  MidiStatus status = backend->Open(inner, own);
  if (status.ok()) handle = open_.Add({backend, inner});
  return status;
}

MidiStatus JoinedService::Close(OutDevHandle handle) {
  auto* opened = open_.Find(handle);
  if (!opened) return Failed(kMidiInvalidHandle);
  // Copied out before Remove, which takes away the entry `opened` points to.
  auto [backend, inner] = *opened;
  open_.Remove(handle);
  return backend->Close(inner);
}

MMRESULT JoinedService::Send(OutDevHandle handle, std::uint32_t word) {
  auto* opened = open_.Find(handle);
  return opened ? opened->first->Send(opened->second, word) : kMidiInvalidHandle;
}

void JoinedService::WatchLateFailures(std::function<void()> wake) {
  // first_ gets a copy, because the move on the next line empties `wake`.
  first_.WatchLateFailures(wake);
  rest_.WatchLateFailures(std::move(wake));
}

MidiStatus JoinedService::LateFailure(OutDevHandle handle) {
  auto* opened = open_.Find(handle);
  return opened ? opened->first->LateFailure(opened->second) : MidiStatus{};
}

}  // namespace quorvi
