// SPDX-License-Identifier: MIT
#include "midi/rtmidi/rtmidi_service.h"

#include <RtMidi.h>

#include "midi/platform/platform.h"
#include "midi/rtmidi/port_match.h"
#include "midi/short_message.h"

namespace quorvi {
namespace {

// Collects what RtMidi reports instead of letting it print or throw.
struct ErrorSink {
  std::string text;
  static void Collect(RtMidiError::Type, const std::string& message, void* self) {
    auto& text = static_cast<ErrorSink*>(self)->text;
    if (text.empty()) text = message;
  }
};

std::string ApiLabel(int api) { return RtMidi::getApiDisplayName(static_cast<RtMidi::Api>(api)); }

// Without its device node the sequencer cannot answer; asking would only load ALSA's
// configuration for nothing.
bool DriverPresent(int api) { return api != RtMidi::LINUX_ALSA || AlsaSequencerPresent(); }

}  // namespace

struct RtMidiOutputService::Output {
  int api = RtMidi::UNSPECIFIED;
  std::unique_ptr<RtMidiOut> out;
  std::unique_ptr<ErrorSink> sink = std::make_unique<ErrorSink>();
};

namespace {

using Output = RtMidiOutputService::Output;

// An output object for api; without one when the driver does not answer.
Output MakeOutput(int api, const std::string& clientName) {
  Output made;
  made.api = api;
  if (!DriverPresent(api)) {
    made.sink->text = ApiLabel(api) + " does not answer";
    return made;
  }
  try {
    made.out = std::make_unique<RtMidiOut>(static_cast<RtMidi::Api>(api), clientName);
    made.out->setErrorCallback(&ErrorSink::Collect, made.sink.get());
  } catch (const RtMidiError& e) {
    made.out.reset();
    made.sink->text = e.getMessage();
  }
  return made;
}

// A driver's ports, or false when the driver does not answer.
bool ListPorts(Output& o, std::vector<std::string>& names) {
  if (!o.out) return false;
  const unsigned n = o.out->getPortCount();
  if (!o.sink->text.empty()) return false;
  for (unsigned i = 0; i < n; ++i) names.push_back(o.out->getPortName(i));
  return o.sink->text.empty();
}

std::vector<Output> ConnectDrivers(const std::vector<int>& apis, const std::string& clientName) {
  std::vector<Output> drivers;
  for (int api : apis) {
    Output o = MakeOutput(api, clientName);
    if (o.out) drivers.push_back(std::move(o));
  }
  return drivers;
}

}  // namespace

RtMidiOutputService::RtMidiOutputService(std::string clientName, std::vector<int> apis)
    : clientName_(std::move(clientName)), apis_(std::move(apis)) {
  if (apis_.empty()) {
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    for (auto api : compiled)
      if (api != RtMidi::RTMIDI_DUMMY && api != RtMidi::UNIX_JACK) apis_.push_back(api);
  }
  // Reaching the drivers takes milliseconds; let it overlap the toolkit's start-up.
  connecting_ = std::async(std::launch::async, ConnectDrivers, apis_, clientName_);
}

RtMidiOutputService::~RtMidiOutputService() = default;

std::vector<Output>& RtMidiOutputService::Drivers() {
  if (connecting_.valid())
    drivers_ = connecting_.get();
  else if (drivers_.empty())
    drivers_ = ConnectDrivers(apis_, clientName_);
  return drivers_;
}

std::uint32_t RtMidiOutputService::Count() {
  snapshot_.clear();
  std::size_t answering = 0;
  for (auto& driver : Drivers()) {
    std::vector<std::string> names;
    if (!ListPorts(driver, names)) continue;
    ++answering;
    for (auto& name : names) snapshot_.push_back({driver.api, name, name});
  }
  drivers_.clear();  // the snapshot is taken; the next one asks the drivers afresh
  // Names tell the drivers apart only when more than one contributes.
  if (answering > 1)
    for (auto& port : snapshot_) port.shown = WithDriver(port.shown, ApiLabel(port.api));
  return static_cast<std::uint32_t>(snapshot_.size());
}

MidiStatus RtMidiOutputService::Caps(MidiDeviceId id, MidiOutCaps& caps) {
  if (id == kMidiMapper) {
    if (Drivers().empty()) return Failed(kMidiNoDriver);
    caps.szPname = VirtualOutputName(clientName_);
    return {};
  }
  if (id < 0 || static_cast<std::size_t>(id) >= snapshot_.size()) return Failed(kMidiBadDeviceId);
  caps.szPname = snapshot_[static_cast<std::size_t>(id)].shown;
  return {};
}

MidiStatus RtMidiOutputService::OpenVirtual(Output& opened) {
  for (int api : apis_) {
    opened = MakeOutput(api, clientName_);
    std::vector<std::string> ignored;
    if (ListPorts(opened, ignored)) break;
    opened.out.reset();
  }
  if (!opened.out) return Failed(kMidiNoDriver);
  opened.out->openVirtualPort(clientName_);
  // A virtual port is never "open" in RtMidi's sense; only a reported error counts.
  if (!opened.sink->text.empty())
    return Failed(kMidiOpenFailed,
                  "The virtual MIDI port could not be opened: " + opened.sink->text);
  return {};
}

MidiStatus RtMidiOutputService::OpenPort(const Port& want, Output& opened) {
  opened = MakeOutput(want.api, clientName_);
  std::vector<std::string> names;
  if (!ListPorts(opened, names))
    return Failed(kMidiNoDriver, ApiLabel(want.api) + " no longer answers: " + opened.sink->text +
                                     ". MIDI port: " + want.shown);
  // Open by identity: a port that went away is an error, never another port; a device
  // plugged back in under another address is still the device.
  std::vector<std::string> listed;
  for (const Port& port : snapshot_)
    if (port.api == want.api) listed.push_back(port.name);
  const std::size_t index = FindPort(names, want.name, listed, want.api == RtMidi::LINUX_ALSA);
  if (index == names.size())
    return Failed(kMidiPortGone, "This MIDI port is no longer there: " + want.shown);
  opened.out->openPort(static_cast<unsigned>(index), "out");
  if (!opened.sink->text.empty() || !opened.out->isPortOpen())
    return Failed(kMidiOpenFailed, "The MIDI port could not be opened: " + want.shown + ". " +
                                       (opened.sink->text.empty() ? std::string("No reason given.")
                                                                  : opened.sink->text));
  return {};
}

MidiStatus RtMidiOutputService::Open(OutDevHandle& handle, MidiDeviceId id) {
  handle = 0;
  if (id != kMidiMapper && (id < 0 || static_cast<std::size_t>(id) >= snapshot_.size()))
    return Failed(kMidiBadDeviceId);
  if (connecting_.valid()) connecting_.wait();  // RtMidi's start-up is not to run on two threads
  Output opened;
  MidiStatus status = id == kMidiMapper ? OpenVirtual(opened)
                                        : OpenPort(snapshot_[static_cast<std::size_t>(id)], opened);
  if (!status.ok()) return status;
  opened.out->setErrorCallback(nullptr, nullptr);
  handle = open_.Add(std::move(opened.out));
  return {};
}

MidiStatus RtMidiOutputService::Close(OutDevHandle handle) {
  return open_.Remove(handle) ? MidiStatus{} : Failed(kMidiInvalidHandle);
}

MMRESULT RtMidiOutputService::Send(OutDevHandle handle, std::uint32_t word) {
  auto* out = open_.Find(handle);
  if (!out) return kMidiInvalidHandle;
  const std::size_t length = ShortMessageLength(word);
  if (length == 0) return kMidiInvalidParam;
  unsigned char bytes[3] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                            static_cast<unsigned char>(word >> 16)};
  ErrorSink sink;
  (*out)->setErrorCallback(&ErrorSink::Collect, &sink);
  (*out)->sendMessage(bytes, length);
  (*out)->setErrorCallback(nullptr, nullptr);
  return sink.text.empty() ? kMidiNoError : kMidiSendFailed;
}

}  // namespace quorvi
