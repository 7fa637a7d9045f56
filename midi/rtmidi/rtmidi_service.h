#pragma once
// MIDI output over RtMidi: ALSA sequencer and JACK on Linux, CoreMIDI on macOS.

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "midi/backend_support.h"
#include "midi/output_service.h"

class RtMidiOut;

namespace quorvi {

class RtMidiOutputService : public MidiOutputService {
 public:
  // Result codes of this backend; numbered like the platform's where one matches.
  enum : MMRESULT {
    kBadDeviceId = 2,
    kInvalidHandle = 5,
    kNoDriver = 6,
    kInvalidParam = 11,
    kPortGone = 68,
    kOpenFailed = 69,
    kSendFailed = 70,
  };

  // apis: RtMidi API numbers to ask, in order; empty means every compiled one.
  explicit RtMidiOutputService(std::string clientName = "Quorvi", std::vector<int> apis = {});
  ~RtMidiOutputService() override;

  std::uint32_t midiOutGetNumDevs() override;
  MMRESULT midiOutGetDevCapsA(MidiDeviceId id, MidiOutCaps& caps) override;
  MMRESULT midiOutOpen(OutDevHandle* handle, MidiDeviceId id) override;
  MMRESULT midiOutClose(OutDevHandle handle) override;
  MMRESULT midiOutGetErrorTextA(MMRESULT code, std::string& text) override;
  MMRESULT midiOutShortMsg(OutDevHandle handle, std::uint32_t word) override;

 private:
  struct Port {
    int api;
    std::string name;  // the driver's own name: the port's identity
    std::string shown;
  };
  struct Probe {
    std::vector<int> answering;
    std::vector<Port> ports;
  };
  Probe ProbeNow() const;
  Probe TakeProbe();

  std::string clientName_;
  std::vector<int> apis_;
  std::vector<Port> snapshot_;
  std::future<Probe> early_;      // the first listing's probe, started with the service
  std::optional<Probe> listing_;  // taken by the mapper query that opens a listing
  OpenDevices<std::unique_ptr<RtMidiOut>> open_;
  ReasonTexts reasons_;
};

}  // namespace quorvi
