// SPDX-License-Identifier: MIT
#include "midi/jack/jack_service.h"

#include "midi/jack/jack_engine.h"
#include "midi/short_message.h"

namespace quorvi {

JackOutputService::JackOutputService(std::string clientName, std::chrono::milliseconds bound,
                                     const JackLibrary* library)
    : engine_(std::make_shared<JackEngine>()) {
  engine_->clientName = std::move(clientName);
  engine_->linkBound = bound * 3 / 4;
  worker_.SetBound(bound);
  worker_.SetHungAtEndLine("quorvi: the JACK server has not answered for " +
                           std::to_string(bound.count()) + " ms; ended without waiting for it\n");
  // libjack is loaded here, on the caller's thread, before Qt starts loading its plugins:
  // the loader serves one thread at a time, and what takes long is the server's answer.
  // Connecting takes round trips to the server; let them overlap the program's start,
  // and the listing that follows use them. (The worker's thread starts with its first
  // call, after this.)
  std::string why;
  engine_->lib = library ? library : JackLibrary::Load(why);
  worker_.Post([engine = engine_] {
    std::string why;
    Connect(*engine, why);
  });
}

JackOutputService::~JackOutputService() {
  worker_.Post([engine = engine_] { CloseClient(*engine); });
}

namespace {

MidiStatus NoAnswer(const std::string& what) {
  return Failed(kMidiNoAnswer, "The JACK server does not answer." + what);
}

}  // namespace

std::uint32_t JackOutputService::Count() {
  auto names = worker_.Run<std::vector<std::string>>(
      [engine = engine_] { return ListDestinations(*engine); });
  // Closing takes the server as long as opening: nobody waits for it.
  worker_.Post(
      [engine = engine_, idle = worker_.NothingQueued()] { CloseWhenIdle(*engine, idle); });
  snapshot_ = names ? std::move(*names) : std::vector<std::string>();
  return static_cast<std::uint32_t>(snapshot_.size());
}

MidiStatus JackOutputService::Caps(MidiDeviceId id, MidiOutCaps& caps) {
  if (id == kMidiMapper) {
    auto alive = worker_.Run<bool>([engine = engine_] {
      std::string why;
      return Connect(*engine, why, true);
    });
    if (!alive) return NoAnswer("");
    if (!*alive) return Failed(kMidiNoDriver, "No JACK server is running.");
    caps.szPname = VirtualOutputName(engine_->clientName);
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
        JackOpened opened = OpenSlot(*engine, destination);
        if (opened.code != kMidiNoError) CloseWhenIdle(*engine, idle);
        return opened;
      },
      [engine = engine_, idle = worker_.NothingQueued()](JackOpened& late) {
        if (late.code == kMidiNoError) Release(*engine, late.port.slot);
        CloseWhenIdle(*engine, idle);
      });
  if (!opened) return NoAnswer(destination.empty() ? "" : " MIDI port: " + destination);
  if (opened->code != kMidiNoError) return Failed(opened->code, std::move(opened->reason));
  handle = open_.Add(std::move(opened->port));
  return {};
}

MidiStatus JackOutputService::Close(OutDevHandle handle) {
  JackOpenPort open;
  if (!open_.Take(handle, open)) return Failed(kMidiInvalidHandle);
  // The sender's share of the port goes with the call: freed on the worker, after it.
  worker_.Post([engine = engine_, open = std::move(open), idle = worker_.NothingQueued()] {
    Release(*engine, open.slot);
    CloseWhenIdle(*engine, idle);
  });
  return {};
}

MMRESULT JackOutputService::Send(OutDevHandle handle, std::uint32_t word) {
  const JackOpenPort* open = open_.Find(handle);
  if (!open) return kMidiInvalidHandle;
  if (ShortMessageLength(word) == 0) return kMidiInvalidParam;
  return quorvi::Send(*engine_, *open->port, word);
}

}  // namespace quorvi
