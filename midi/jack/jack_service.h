// SPDX-License-Identifier: MIT
#pragma once
// MIDI output over libjack: one JACK client with an output port per open device, fed
// through a lock-free queue that JACK's process thread drains at the start of each cycle.
// Every libjack call that talks to the server runs on a worker of its own, so a hung
// or dead server costs the caller a bounded wait and a failure with its reason.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midi/backend.h"
#include "midi/backend_support.h"
#include "midi/bounded_worker.h"
#include "midi/jack/jack_engine.h"

namespace quorvi {

class JackOutputService : public MidiBackend {
 public:
  // Starts connecting to the JACK server at once, on the worker. bound: longest wait
  // for the server in any one call. library: libjack's functions, loaded when null.
  explicit JackOutputService(std::string clientName = "Quorvi",
                             std::chrono::milliseconds bound = std::chrono::seconds(2),
                             const JackLibrary* library = nullptr);
  ~JackOutputService() override;

  std::uint32_t Count() override;
  MidiStatus Caps(MidiDeviceId id, MidiOutCaps& caps) override;
  MidiStatus Open(OutDevHandle& handle, MidiDeviceId id) override;
  MidiStatus Close(OutDevHandle handle) override;
  // A word that finds the queue full or the server gone is dropped.
  MMRESULT Send(OutDevHandle handle, std::uint32_t word) override;
  // A connection the server's cycles never carried, within half the bound
  // from the open on.
  void WatchLateFailures(std::function<void()> wake) override;
  MidiStatus LateFailure(OutDevHandle handle) override;
  // The worker's waits run hook: JACK's open, list and connect are waited for.
  void WhileWaiting(WaitHook hook) override { worker_.SetWaitHook(std::move(hook)); }

 private:
  struct Device {
    JackOpenPort port;
    std::string destination;
  };
  // Who is woken for a late failure: set on the GUI thread, called on the worker.
  struct Watch {
    std::mutex mutex;
    std::function<void()> wake;
  };
  std::shared_ptr<Watch> watch_ = std::make_shared<Watch>();
  std::shared_ptr<JackEngine> engine_;
  BoundedWorker worker_;
  std::vector<std::string> snapshot_;  // full names of the destinations, from the last count
  OpenDevices<Device> open_;
};

}  // namespace quorvi
