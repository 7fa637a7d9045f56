// SPDX-License-Identifier: MIT
#pragma once
// What runs against libjack's cycle: the client, its ports, the process callback that
// drains each open port's queue, the hand-overs between the worker and JACK's process
// thread, and the server's death. Every libjack call goes through the `JackLibrary`
// table the engine is given, so a table of stand-ins can step its cycles one at a time.
//
// Who may call what:
//  - the worker (the service's BoundedWorker): Connect, OpenSlot, AwaitLink, Release,
//    CloseWhenIdle, CloseClient, ListDestinations; one at a time.
//  - the sending thread (the GUI thread): Send, on a port it holds open.
//  - JACK's process thread: the process callback; JACK's notification thread: the
//    shutdown callbacks. Both registered by Connect.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

#include "midi/jack/jack_library.h"
#include "midi/jack/word_queue.h"
#include "midi/output_service.h"

namespace quorvi {

// Open devices at once.
inline constexpr std::size_t kJackSlots = 16;
// Words a port writes in one cycle: after a stall, what piled up goes out spread over the
// cycles that follow, not all into the first, which the server's recovery tends to drop.
inline constexpr std::size_t kJackWordsPerCycle = 16;

// One open port: what the sender, the worker and the process thread share.
struct JackPort {
  jack_port_t* port = nullptr;  // registered before the port is published, fixed after
  std::string name;             // its short name
  // Words wait for the connection to reach the process thread: jack_connect returns
  // before the cycles see it.
  std::atomic<bool> awaitingConnection{false};
  // The cycle count at the end of the first cycle that saw the connection; 0 before.
  // Words go out from the cycle after it on.
  std::atomic<std::uint64_t> linkedAt{0};
  // Set once the link bound has passed without the link: told once, as a late failure.
  std::atomic<bool> linkMissed{false};
  std::chrono::steady_clock::time_point linkDeadline{};  // the worker's
  WordQueue queue;
};

// An open device: its slot in the engine, and the port the sender queues words on.
struct JackOpenPort {
  std::size_t slot = 0;
  std::shared_ptr<JackPort> port;
};

// What an open on the worker hands back.
struct JackOpened {
  MMRESULT code = kMidiNoError;
  std::string reason;
  JackOpenPort port;
  bool linking = false;  // connected to a destination: AwaitLink follows
};

// How long the worker waits for the server's cycles.
struct JackBounds {
  // A closing port, for its last words and for the process thread to let go of it. A
  // loaded machine can hold JACK's thread back for a second and more, and a lost last
  // word can be a note left sounding; the close runs on the worker, so nobody waits for
  // it but the next call.
  std::chrono::steady_clock::duration close = std::chrono::seconds(5);
  // A new connection, for the cycles to carry it (PipeWire makes its link some time
  // after jack_connect returned); past it, the open fails late.
  std::chrono::steady_clock::duration link = std::chrono::seconds(1);
};

// The client and its slots. Shared by the service and every call queued on the worker,
// so that a call the service gave up on still finds it.
//
// Hand-overs: the worker publishes a port to the process thread by setting its slot's
// `live`, and takes it back by clearing `live` and waiting for the end of a cycle that
// began after that (`cycles_`, with `cycleEnded_` posted at each cycle's end while the
// worker waits). A port the process thread may still hold is kept in `retired_` until the
// client is closed, which stops the process thread.
//
// A port that was let go stays registered, unconnected, as a spare for the next open of
// that name: unregistering a port while the client runs lets libjack's own threads trip
// over it (a crash within libjack, seen under rapid reconnects). Ports go with their
// client, which is closed, after deactivation, whenever nothing is open.
class JackEngine {
 public:
  // library: loaded at the first Connect when null.
  JackEngine(std::string clientName, const JackLibrary* library, JackBounds bounds = {});
  JackEngine(const JackEngine&) = delete;
  JackEngine& operator=(const JackEngine&) = delete;

  const std::string& clientName() const { return clientName_; }

  // --- the worker's ---
  // A live client, opening one when there is none or the server shut the last one down.
  // A listing takes a fresh refusal as its answer. False, with the reason in why, without
  // a server.
  bool Connect(std::string& why, bool listing = false);
  // Deactivates and closes the client; its ports go with it.
  void CloseClient();
  // Full names of the MIDI inputs the server offers.
  std::vector<std::string> ListDestinations();
  // The program's virtual output port (empty destination) or a port connected to the
  // destination of that full name, as soon as jack_connect has returned: its words wait
  // in the queue until the cycles carry the link (AwaitLink).
  JackOpened OpenSlot(const std::string& destination);
  // Waits, at most the link bound from the open, until a cycle has ended with the port's
  // link in place; whether it has. Past the bound it sets the port's linkMissed, unless
  // the server is gone (every send fails then).
  bool AwaitLink(JackPort& port);
  // Gives a slot back: its last words delivered, its port disconnected and out of the
  // process thread's hands before it becomes a spare.
  void Release(std::size_t slot);
  // Closes the client when no slot is taken and nothingQueued() holds.
  void CloseWhenIdle(const std::function<bool()>& nothingQueued);

  // --- the sending thread's ---
  // Queues a word on an open port; never waits.
  MMRESULT Send(JackPort& port, std::uint32_t word) const;

  // --- a narrow view for tests that step the cycles; the program asks none of it ---
  // Called on the worker with 1 + the count of the cycles ended so far each time it has
  // judged them and waits for the next, and with 0 once it stops waiting. Set while no
  // worker call runs.
  void OnWaitForCycle(std::function<void(std::uint64_t)> parked) { parked_ = std::move(parked); }
  std::uint64_t CyclesEnded() const { return cycles_.load(); }
  // The worker's own state: asked while no worker call runs.
  bool HasSpare(const std::string& name) const { return spares_.count(name) != 0; }
  std::size_t RetiredPorts() const { return retired_.size(); }
  const JackLibrary& library() const { return *lib_; }

 private:
  struct Slot {
    std::atomic<JackPort*> live{nullptr};  // the process thread's view: drained while set
    std::shared_ptr<JackPort> port;        // the worker's: the slot's open port
    bool taken = false;                    // the worker's: a handle owns the slot
  };

  static int Process(jack_nframes_t frames, void* arg);
  static void OnInfoShutdown(jack_status_t, const char*, void* arg);
  static void OnShutdown(void* arg);
  void OnGone();
  void Drain(JackPort& port, jack_nframes_t frames);

  bool Alive() const { return client_ && !gone_.load(); }
  bool Activate();
  // The steps of an open, in the order the protocol takes them.
  bool DestinationTakesMidi(const std::string& destination) const;
  std::size_t FreeSlot() const;
  std::string PortName(std::size_t slot, const std::string& destination) const;
  jack_port_t* SpareOrNewPort(const std::string& name);
  template <typename Done>
  bool AwaitCycles(std::chrono::steady_clock::time_point deadline, Done done);

  const std::string clientName_;
  const JackLibrary* lib_;  // the worker's once the first Connect has run
  const JackBounds bounds_;
  jack_client_t* client_ = nullptr;  // the worker's
  bool active_ = false;              // the worker's: cycles run (from the first open on)
  std::chrono::steady_clock::time_point lastRefusal_{};  // the worker's: no server answered
  std::vector<std::shared_ptr<JackPort>> retired_;       // the worker's
  std::map<std::string, jack_port_t*> spares_;           // the worker's: registered, unused
  std::function<void(std::uint64_t)> parked_;            // the tests' view of the worker's waits
  std::atomic<bool> gone_{false};                        // the server shut the client down
  std::atomic<std::uint64_t> cycles_{0};                 // process callbacks finished
  std::atomic<bool> awaitingCycle_{false};               // the worker waits for cycles
  std::counting_semaphore<> cycleEnded_{0};
  std::array<Slot, kJackSlots> slots_;
};

}  // namespace quorvi
