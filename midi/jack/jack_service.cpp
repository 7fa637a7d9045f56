// SPDX-License-Identifier: MIT
#include "midi/jack/jack_service.h"

#include "midi/jack/jack_engine.h"
#include "midi/jack/jack_probe.h"
#include "midi/short_message.h"

namespace quorvi {
namespace {

// The link bound leaves half of the service's bound to a call queued behind the
// wait for a link that never comes.
JackBounds BoundsFor(std::chrono::milliseconds bound) {
  JackBounds bounds;
  bounds.link = bound / 2;
  return bounds;
}

// libjack is loaded here, on the caller's thread, before Qt starts loading its plugins:
// the loader serves one thread at a time, and what takes long is the server's answer.
// Where no server can answer, it is not loaded (a server that starts later is found by
// the next Connect that asks).
const JackLibrary* Loaded(const JackLibrary* library) {
  if (library) return library;
  if (!JackServerMayAnswer(JackPlaces::Here())) return nullptr;
  std::string why;
  return JackLibrary::Load(why);
}

MidiStatus NoAnswer(const std::string& what) {
  return Failed(kMidiNoAnswer, "The JACK server does not answer." + what);
}

}  // namespace

JackOutputService::JackOutputService(std::string clientName, std::chrono::milliseconds bound,
                                     const JackLibrary* library)
    : engine_(
          std::make_shared<JackEngine>(std::move(clientName), Loaded(library), BoundsFor(bound))) {
  worker_.SetBound(bound);
  worker_.SetHungAtEndLine("quorvi: the JACK server has not answered for " +
                           std::to_string(bound.count()) + " ms; ended without waiting for it\n");
  // Connecting takes round trips to the server; let them overlap the program's start,
  // and the listing that follows use them. (The worker's thread starts with its first
  // call, after this.)
  worker_.Post([engine = engine_] {
    std::string why;
    engine->Connect(why);
  });
}

JackOutputService::~JackOutputService() {
  worker_.Post([engine = engine_] { engine->CloseClient(); });
}

std::uint32_t JackOutputService::Count() {
  auto names = worker_.Run<std::vector<std::string>>(
      [engine = engine_] { return engine->ListDestinations(); });
  // Closing takes the server as long as opening: nobody waits for it.
  worker_.Post([engine = engine_, idle = worker_.NothingQueued()] { engine->CloseWhenIdle(idle); });
  snapshot_ = names ? std::move(*names) : std::vector<std::string>();
  return static_cast<std::uint32_t>(snapshot_.size());
}

MidiStatus JackOutputService::Caps(MidiDeviceId id, MidiOutCaps& caps) {
  if (id == kMidiMapper) {
    auto alive = worker_.Run<bool>([engine = engine_] {
      std::string why;
      return engine->Connect(why, true);
    });
    if (!alive) return NoAnswer("");
    if (!*alive) return Failed(kMidiNoDriver, "No JACK server is running.");
    caps.szPname = VirtualOutputName(engine_->clientName());
    return {};
  }
  if (id < 0 || static_cast<std::size_t>(id) >= snapshot_.size()) return Failed(kMidiBadDeviceId);
  caps.szPname = snapshot_[static_cast<std::size_t>(id)];
  return {};
}

MidiStatus JackOutputService::Open(OutDevHandle& handle, MidiDeviceId id) {
  handle = 0;
  if (id < kMidiMapper || (id >= 0 && static_cast<std::size_t>(id) >= snapshot_.size()))
    return Failed(kMidiBadDeviceId);
  const std::string destination = id == kMidiMapper ? "" : snapshot_[static_cast<std::size_t>(id)];
  auto opened = worker_.Run<JackOpened>(
      [engine = engine_, destination, idle = worker_.NothingQueued()] {
        JackOpened opened = engine->OpenSlot(destination);
        if (opened.code != kMidiNoError) engine->CloseWhenIdle(idle);
        return opened;
      },
      [engine = engine_, idle = worker_.NothingQueued()](JackOpened& late) {
        if (late.code == kMidiNoError) engine->Release(late.port.slot);
        engine->CloseWhenIdle(idle);
      });
  if (!opened) return NoAnswer(destination.empty() ? "" : " MIDI port: " + destination);
  if (opened->code != kMidiNoError) return Failed(opened->code, std::move(opened->reason));
  // The first words wait in the port's queue until the cycles carry the link; the worker
  // watches for it, and a link that never comes is told as a late failure.
  if (opened->linking)
    worker_.Post([engine = engine_, port = opened->port.port, watch = watch_] {
      if (engine->AwaitLink(*port) || !port->linkMissed.load()) return;
      std::lock_guard lock(watch->mutex);
      if (watch->wake) watch->wake();
    });
  handle = open_.Add({std::move(opened->port), destination});
  return {};
}

MidiStatus JackOutputService::Close(OutDevHandle handle) {
  Device open;
  if (!open_.Take(handle, open)) return Failed(kMidiInvalidHandle);
  // The sender's share of the port goes with the call: freed on the worker, after it.
  worker_.Post([engine = engine_, port = std::move(open.port), idle = worker_.NothingQueued()] {
    engine->Release(port.slot);
    engine->CloseWhenIdle(idle);
  });
  return {};
}

MMRESULT JackOutputService::Send(OutDevHandle handle, std::uint32_t word) {
  const Device* open = open_.Find(handle);
  if (!open) return kMidiInvalidHandle;
  if (ShortMessageLength(word) == 0) return kMidiInvalidParam;
  return engine_->Send(*open->port.port, word);
}

void JackOutputService::WatchLateFailures(std::function<void()> wake) {
  std::lock_guard lock(watch_->mutex);
  watch_->wake = std::move(wake);
}

MidiStatus JackOutputService::LateFailure(OutDevHandle handle) {
  const Device* open = open_.Find(handle);
  if (!open || !open->port.port->linkMissed.exchange(false)) return {};
  return Failed(kMidiOpenFailed, "The JACK server did not make the connection to this MIDI port: " +
                                     open->destination);
}

}  // namespace quorvi
