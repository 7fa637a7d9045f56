// SPDX-License-Identifier: MIT
#pragma once
// What runs against libjack's cycle: the client, its ports, the process callback that
// drains each open port's queue, the hand-overs between the worker and JACK's process
// thread, and the server's death. Every libjack call goes through the `JackLibrary`
// table the engine is given, so a table of stand-ins can step its cycles one at a time.
//
// Who may call what:
//  - the worker (the service's BoundedWorker): Connect, OpenSlot, Release, CloseWhenIdle,
//    CloseClient, ListDestinations; one at a time.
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
  std::atomic<std::uint64_t> linkedAt{0};
  WordQueue queue;
};

// An open device: its slot in the engine, and the port the sender queues words on.
struct JackOpenPort {
  std::size_t slot = 0;
  std::shared_ptr<JackPort> port;
};

// What the worker and JACK's threads share. Owned jointly by the service and every
// call queued on the worker, so a call the service gave up on still finds it.
//
// Hand-overs: the worker publishes a port to the process thread by setting its slot's
// `live`, and takes it back by clearing `live` and waiting for the end of a cycle that
// began after that (`cycles`, with `cycleEnded` posted at each cycle's end while the
// worker waits). A port the process thread may still hold is kept in `retired` until the
// client is closed, which stops the process thread.
//
// A port that was let go stays registered, unconnected, as a spare for the next open of
// that name: unregistering a port while the client runs lets libjack's own threads trip
// over it (a crash within libjack, seen under rapid reconnects). Ports go with their
// client, which is closed, after deactivation, whenever nothing is open.
struct JackEngine {
  struct Slot {
    std::atomic<JackPort*> live{nullptr};  // the process thread's view: drained while set
    std::shared_ptr<JackPort> port;        // the worker's: the slot's open port
    bool taken = false;                    // the worker's: a handle owns the slot
  };
  std::string clientName;
  const JackLibrary* lib = nullptr;  // the worker's once the constructor has run
  // Longest a closing port waits for its last words and for the process thread to let go
  // of it. A loaded machine can hold JACK's thread back for a second and more, and a lost
  // last word can be a note left sounding; the close runs on the worker, so nobody waits
  // for it but the next call.
  std::chrono::steady_clock::duration closeBound = std::chrono::seconds(5);
  // Longest an open waits for its connection to carry words: less than the service's
  // bound, so that the caller hears the answer.
  std::chrono::steady_clock::duration linkBound = std::chrono::milliseconds(1500);
  jack_client_t* client = nullptr;  // the worker's
  bool active = false;              // the worker's: cycles run (from the first open on)
  std::chrono::steady_clock::time_point lastRefusal{};  // the worker's: no server answered
  std::vector<std::shared_ptr<JackPort>> retired;       // the worker's
  std::map<std::string, jack_port_t*> spares;           // the worker's: registered, unused
  std::atomic<bool> gone{false};                        // the server shut the client down
  std::atomic<std::uint64_t> cycles{0};                 // process callbacks finished
  std::atomic<bool> awaitingCycle{false};               // the worker waits for cycles
  // While the worker waits for cycles: 1 + the cycle count it last found wanting; 0 while
  // it does not wait. Whoever steps cycles one at a time lets the worker judge each.
  std::atomic<std::uint64_t> parkedAt{0};
  std::counting_semaphore<> cycleEnded{0};
  std::array<Slot, kJackSlots> slots;
};

// What an open on the worker hands back.
struct JackOpened {
  MMRESULT code = kMidiNoError;
  std::string reason;
  JackOpenPort port;
};

// A live client, opening one when there is none or the server shut the last one down.
// A listing takes a fresh refusal as its answer. False, with the reason in why, without
// a server.
bool Connect(JackEngine& engine, std::string& why, bool listing = false);
// Deactivates and closes the client; its ports go with it.
void CloseClient(JackEngine& engine);
// Full names of the MIDI inputs the server offers.
std::vector<std::string> ListDestinations(JackEngine& engine);
// The program's virtual output port (empty destination) or a port connected to the
// destination of that full name; the latter once a cycle has ended with the connection
// in place (PipeWire makes its link some time after jack_connect returned), or at
// linkBound, after which words still wait for it.
JackOpened OpenSlot(JackEngine& engine, const std::string& destination);
// Gives a slot back: its last words delivered, its port disconnected and out of the
// process thread's hands before it becomes a spare.
void Release(JackEngine& engine, std::size_t slot);
// Closes the client when no slot is taken and nothingQueued() holds.
void CloseWhenIdle(JackEngine& engine, const std::function<bool()>& nothingQueued);
// Queues a word on an open port; never waits.
MMRESULT Send(const JackEngine& engine, JackPort& port, std::uint32_t word);

}  // namespace quorvi
