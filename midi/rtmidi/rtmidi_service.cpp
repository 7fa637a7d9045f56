#include "midi/rtmidi/rtmidi_service.h"

#include <RtMidi.h>

#include <iostream>
#include <sstream>

#include "midi/drivers/quiet.h"
#include "midi/rtmidi/driver_probe.h"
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

// An output object whose errors land in sink; null when the API does not answer.
struct Output {
  std::unique_ptr<RtMidiOut> out;
  std::unique_ptr<ErrorSink> sink = std::make_unique<ErrorSink>();
};

Output MakeOutput(int api, const std::string& clientName) {
  Output made;
  if (!DriverAnswers(api)) {
    made.sink->text = ApiLabel(api) + " does not answer";
    return made;
  }
  std::ostringstream swallowed;  // RtMidi writes a failed start-up to std::cerr
  auto* old = std::cerr.rdbuf(swallowed.rdbuf());
  try {
    made.out = std::make_unique<RtMidiOut>(static_cast<RtMidi::Api>(api), clientName);
    made.out->setErrorCallback(&ErrorSink::Collect, made.sink.get());
  } catch (const RtMidiError& e) {
    made.out.reset();
    made.sink->text = e.getMessage();
  }
  std::cerr.rdbuf(old);
  return made;
}

// A driver's ports, or nothing when the driver does not answer.
bool ListPorts(Output& o, std::vector<std::string>& names) {
  if (!o.out) return false;
  const unsigned n = o.out->getPortCount();
  if (!o.sink->text.empty()) return false;
  for (unsigned i = 0; i < n; ++i) names.push_back(o.out->getPortName(i));
  return o.sink->text.empty();
}

std::string VirtualPortName(const std::string& clientName) {
  return clientName + " virtual output";
}

}  // namespace

RtMidiOutputService::RtMidiOutputService(std::string clientName, std::vector<int> apis)
    : clientName_(std::move(clientName)), apis_(std::move(apis)) {
  SilenceDriverMessages();
  if (apis_.empty()) {
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    for (auto api : compiled)
      if (api != RtMidi::RTMIDI_DUMMY) apis_.push_back(api);
  }
  // Asking the drivers takes milliseconds; let it overlap the toolkit's start-up.
  early_ = std::async(std::launch::async, [this] { return ProbeNow(); });
}

RtMidiOutputService::~RtMidiOutputService() = default;

RtMidiOutputService::Probe RtMidiOutputService::TakeProbe() {
  listing_.reset();
  return early_.valid() ? early_.get() : ProbeNow();
}

RtMidiOutputService::Probe RtMidiOutputService::ProbeNow() const {
  Probe probe;
  for (int api : apis_) {
    Output o = MakeOutput(api, clientName_);
    std::vector<std::string> names;
    if (!ListPorts(o, names)) continue;
    probe.answering.push_back(api);
    for (auto& name : names) probe.ports.push_back({api, name, name});
  }
  // Names tell the drivers apart only when more than one contributes.
  if (probe.answering.size() > 1)
    for (auto& port : probe.ports) port.shown += " (" + ApiLabel(port.api) + ")";
  return probe;
}

std::uint32_t RtMidiOutputService::midiOutGetNumDevs() {
  // A listing asks for the mapper first; its probe serves the count that follows.
  snapshot_ = listing_ ? std::move(listing_->ports) : TakeProbe().ports;
  listing_.reset();
  return static_cast<std::uint32_t>(snapshot_.size());
}

MMRESULT RtMidiOutputService::midiOutGetDevCapsA(MidiDeviceId id, MidiOutCaps& caps) {
  if (id == kMidiMapper) {
    Probe probe = TakeProbe();
    const bool none = probe.answering.empty();
    listing_ = std::move(probe);
    if (none) return kNoDriver;
    caps.szPname = VirtualPortName(clientName_);
    return kMidiNoError;
  }
  if (id < 0 || static_cast<std::size_t>(id) >= snapshot_.size()) return kBadDeviceId;
  caps.szPname = snapshot_[id].shown;
  return kMidiNoError;
}

MMRESULT RtMidiOutputService::midiOutOpen(OutDevHandle* handle, MidiDeviceId id) {
  *handle = 0;
  listing_.reset();
  if (early_.valid()) early_.wait();  // RtMidi's start-up is not to run on two threads at once
  Output o;
  if (id == kMidiMapper) {
    for (int api : apis_) {
      o = MakeOutput(api, clientName_);
      std::vector<std::string> ignored;
      if (ListPorts(o, ignored)) break;
      o.out.reset();
    }
    if (!o.out) return kNoDriver;
    o.out->openVirtualPort(clientName_);
  } else {
    if (id < 0 || static_cast<std::size_t>(id) >= snapshot_.size()) return kBadDeviceId;
    const Port& want = snapshot_[id];
    o = MakeOutput(want.api, clientName_);
    std::vector<std::string> names;
    if (!ListPorts(o, names))
      return reasons_.Keep(kNoDriver, ApiLabel(want.api) + " no longer answers: " + o.sink->text);
    unsigned index = 0;
    while (index < names.size() && names[index] != want.name) ++index;
    // Open by identity: a port that went away is an error, never another port.
    if (index == names.size())
      return reasons_.Keep(kPortGone, "The MIDI port \"" + want.shown + "\" is no longer there.");
    o.out->openPort(index, "out");
  }
  // A virtual port is never "open" in RtMidi's sense; only a reported error counts there.
  if (!o.sink->text.empty() || (id != kMidiMapper && !o.out->isPortOpen()))
    return reasons_.Keep(
        kOpenFailed, "The MIDI port could not be opened: " +
                         (o.sink->text.empty() ? std::string("no reason given") : o.sink->text));
  o.out->setErrorCallback(nullptr, nullptr);
  *handle = open_.Add(std::move(o.out));
  return kMidiNoError;
}

MMRESULT RtMidiOutputService::midiOutClose(OutDevHandle handle) {
  return open_.Remove(handle) ? kMidiNoError : kInvalidHandle;
}

MMRESULT RtMidiOutputService::midiOutShortMsg(OutDevHandle handle, std::uint32_t word) {
  auto* out = open_.Find(handle);
  if (!out) return kInvalidHandle;
  const std::size_t length = ShortMessageLength(word);
  if (length == 0) return kInvalidParam;
  unsigned char bytes[3] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                            static_cast<unsigned char>(word >> 16)};
  ErrorSink sink;
  (*out)->setErrorCallback(&ErrorSink::Collect, &sink);
  (*out)->sendMessage(bytes, length);
  (*out)->setErrorCallback(nullptr, nullptr);
  return sink.text.empty() ? kMidiNoError : reasons_.Keep(kSendFailed, sink.text);
}

MMRESULT RtMidiOutputService::midiOutGetErrorTextA(MMRESULT code, std::string& text) {
  if (reasons_.Find(code, text)) return kMidiNoError;
  switch (code) {
    case kBadDeviceId:
      text = "There is no MIDI output device with this number; the device list is out of date.";
      break;
    case kInvalidHandle:
      text = "The MIDI output is not open.";
      break;
    case kNoDriver:
      text = "No MIDI driver answers: neither an ALSA sequencer nor a JACK server is running.";
      break;
    case kInvalidParam:
      text = "The message is not a MIDI short message.";
      break;
    default:
      return kInvalidParam;
  }
  return kMidiNoError;
}

}  // namespace quorvi
