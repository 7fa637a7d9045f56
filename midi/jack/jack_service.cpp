// SPDX-License-Identifier: MIT
#include "midi/jack/jack_service.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <semaphore>

#include "midi/jack/jack_library.h"
#include "midi/jack/word_queue.h"
#include "midi/short_message.h"

namespace quorvi {
namespace {

constexpr std::size_t kSlots = 16;  // open devices at once
// Words a port writes in one cycle: after a stall, what piled up goes out spread over the
// cycles that follow, not all into the first, which the server's recovery tends to drop.
constexpr std::size_t kWordsPerCycle = 16;
// Longest a closing port waits for its last words and for the process thread to let go
// of it. A loaded machine can hold JACK's thread back for a second and more, and a lost
// last word can be a note left sounding; the close runs on the worker, so nobody waits
// for it but the next call.
constexpr auto kCloseBound = std::chrono::seconds(5);

}  // namespace

// One open port: what the sender, the worker and the process thread share.
struct JackPort {
  jack_port_t* port = nullptr;  // registered before the port is published, fixed after
  std::string name;             // its short name
  // Words wait for the connection to reach the process thread: jack_connect returns
  // before the cycles see it.
  std::atomic<bool> awaitingConnection{false};
  WordQueue queue;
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
  jack_client_t* client = nullptr;   // the worker's
  bool active = false;               // the worker's: cycles run (from the first open on)
  std::chrono::steady_clock::time_point lastRefusal{};  // the worker's: no server answered
  std::vector<std::shared_ptr<JackPort>> retired;       // the worker's
  std::map<std::string, jack_port_t*> spares;           // the worker's: registered, unused
  std::atomic<bool> gone{false};                        // the server shut the client down
  std::atomic<std::uint64_t> cycles{0};                 // process callbacks finished
  std::atomic<bool> awaitingCycle{false};               // the worker waits in AwaitCycles
  std::counting_semaphore<> cycleEnded{0};
  std::array<Slot, kSlots> slots;
};

namespace {

// The start of every cycle: each live port's queued words, a bounded number of them, at
// frame 0.
int Process(jack_nframes_t frames, void* arg) {
  auto& engine = *static_cast<JackEngine*>(arg);
  const JackLibrary& jack = *engine.lib;
  for (auto& slot : engine.slots) {
    JackPort* port = slot.live.load();
    if (!port) continue;
    void* buffer = jack.jack_port_get_buffer(port->port, frames);
    jack.jack_midi_clear_buffer(buffer);
    if (port->awaitingConnection.load(std::memory_order_relaxed)) {
      if (jack.jack_port_connected(port->port) == 0) continue;
      port->awaitingConnection.store(false, std::memory_order_relaxed);
    }
    port->queue.Drain(
        [&jack, buffer](std::uint32_t word) {
          const jack_midi_data_t bytes[3] = {static_cast<jack_midi_data_t>(word),
                                             static_cast<jack_midi_data_t>(word >> 8),
                                             static_cast<jack_midi_data_t>(word >> 16)};
          return jack.jack_midi_event_write(buffer, 0, bytes, ShortMessageLength(word)) == 0;
        },
        kWordsPerCycle);
  }
  engine.cycles.fetch_add(1);
  if (engine.awaitingCycle.load()) engine.cycleEnded.release();
  return 0;
}

// jackd calls the one, PipeWire's JACK only the other: both are registered.
void OnGone(JackEngine& engine) {
  engine.gone.store(true);
  engine.cycleEnded.release();  // a closing port stops waiting for cycles that will not come
}
void OnInfoShutdown(jack_status_t, const char*, void* arg) {
  OnGone(*static_cast<JackEngine*>(arg));
}
void OnShutdown(void* arg) { OnGone(*static_cast<JackEngine*>(arg)); }

// Waits until done() holds, woken at the end of every cycle, till the deadline or the
// server's end; whether done() held. The worker's only.
template <typename Done>
bool AwaitCycles(JackEngine& engine, std::chrono::steady_clock::time_point deadline, Done done) {
  engine.awaitingCycle.store(true);
  bool held = done();
  while (!held && !engine.gone.load() && engine.cycleEnded.try_acquire_until(deadline))
    held = done();
  engine.awaitingCycle.store(false);
  while (engine.cycleEnded.try_acquire()) {
  }
  return held || done();
}

// Safe order: deactivate (no more cycles), close (the process thread is stopped), and
// only then let go of the ports.
void CloseClient(JackEngine& engine) {
  if (!engine.client) return;
  if (engine.active && !engine.gone) engine.lib->jack_deactivate(engine.client);
  engine.lib->jack_client_close(engine.client);
  engine.client = nullptr;
  engine.active = false;
  for (auto& slot : engine.slots) {
    slot.live.store(nullptr);
    slot.port.reset();  // ports die with their client; handles keep their slots
  }
  engine.retired.clear();
  engine.spares.clear();
}

constexpr auto kFreshRefusal = std::chrono::milliseconds(250);

// A live client, opening one when there is none or the server shut the last one down.
// A listing takes a refusal younger than kFreshRefusal as its answer: asking libjack
// for an absent server costs milliseconds each time, and start-up asks twice.
bool Connect(JackEngine& engine, std::string& why, bool listing = false) {
  if (engine.client && !engine.gone) return true;
  CloseClient(engine);
  why = "No JACK server is running.";
  const auto now = std::chrono::steady_clock::now();
  if (listing && now - engine.lastRefusal < kFreshRefusal) return false;
  if (!engine.lib && !(engine.lib = JackLibrary::Load(why))) return false;
  jack_status_t status{};
  jack_client_t* client =
      engine.lib->jack_client_open(engine.clientName.c_str(), JackNoStartServer, &status);
  if (!client) {
    engine.lastRefusal = std::chrono::steady_clock::now();
    return false;
  }
  engine.gone.store(false);
  engine.lib->jack_set_process_callback(client, Process, &engine);
  engine.lib->jack_on_info_shutdown(client, OnInfoShutdown, &engine);
  engine.lib->jack_on_shutdown(client, OnShutdown, &engine);
  engine.client = client;
  return true;
}

// Cycles start with the first open: an idle client costs the server no wake-ups.
bool Activate(JackEngine& engine) {
  if (!engine.active) engine.active = engine.lib->jack_activate(engine.client) == 0;
  return engine.active;
}

bool Alive(const JackEngine& engine) { return engine.client && !engine.gone; }

// Gives a slot back: its last words delivered, its port disconnected and out of the
// process thread's hands before it becomes a spare.
void Release(JackEngine& engine, std::size_t index) {
  auto& slot = engine.slots[index];
  std::shared_ptr<JackPort> port = std::move(slot.port);
  slot.taken = false;
  if (!port) return;  // its client is closed already
  const auto deadline = std::chrono::steady_clock::now() + kCloseBound;
  if (Alive(engine)) {
    // The peer reads the last words from this port's buffer in the cycle that wrote
    // them: that cycle ends before the port goes.
    std::uint64_t emptyAt = 0;
    AwaitCycles(engine, deadline, [&] {
      if (!emptyAt && port->queue.Empty()) emptyAt = engine.cycles.load() + 1;
      return emptyAt && engine.cycles.load() > emptyAt;
    });
    engine.lib->jack_port_disconnect(engine.client, port->port);
  }
  slot.live.store(nullptr);
  // A cycle that began before this may hold the port still; once one has ended after
  // it, none does.
  const std::uint64_t cleared = engine.cycles.load();
  if (Alive(engine) &&
      AwaitCycles(engine, deadline, [&] { return engine.cycles.load() > cleared; })) {
    engine.spares[port->name] = port->port;
  } else {
    engine.retired.push_back(std::move(port));  // until the client is closed
  }
}

// A JACK client maps the server's shared memory, a hundred megabytes and more: the
// client is closed whenever no device is open and nothing else waits for the server.
void CloseWhenIdle(JackEngine& engine, const std::function<bool()>& nothingQueued) {
  for (const auto& slot : engine.slots)
    if (slot.taken) return;
  if (nothingQueued()) CloseClient(engine);
}

std::vector<std::string> ListDestinations(JackEngine& engine) {
  std::vector<std::string> names;
  std::string why;
  if (!Connect(engine, why, true)) return names;
  if (const char** ports = engine.lib->jack_get_ports(engine.client, nullptr,
                                                      JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
    for (const char** p = ports; *p; ++p) names.emplace_back(*p);
    engine.lib->jack_free(ports);
  }
  return names;
}

struct Opened {
  MMRESULT code = kMidiNoError;
  std::string reason;
  JackOpenPort port;
};
Opened Refused(MMRESULT code, std::string reason) { return {code, std::move(reason), {}}; }

// Opens the program's virtual output port (empty destination) or a port connected to
// the destination of that full name.
Opened OpenSlot(JackEngine& engine, const std::string& destination) {
  std::string why;
  if (!Connect(engine, why)) {
    if (destination.empty()) return Refused(kMidiNoDriver, why);
    return Refused(kMidiNoDriver,
                   "The JACK server is no longer running. MIDI port: " + destination);
  }
  if (!destination.empty()) {
    jack_port_t* target = engine.lib->jack_port_by_name(engine.client, destination.c_str());
    if (!target || !(engine.lib->jack_port_flags(target) & JackPortIsInput) ||
        std::strcmp(engine.lib->jack_port_type(target), JACK_DEFAULT_MIDI_TYPE) != 0)
      return Refused(kMidiPortGone, "This MIDI port is no longer there: " + destination);
  }
  if (!Activate(engine))
    return Refused(kMidiOpenFailed, "The JACK server refused to run a client for this program.");
  std::size_t index = 0;
  while (index < kSlots && engine.slots[index].taken) ++index;
  if (index == kSlots) return Refused(kMidiOpenFailed, "Too many MIDI outputs are open at once.");
  auto& slot = engine.slots[index];
  const std::string name = destination.empty() ? engine.clientName
                           : index == 0        ? std::string("out")
                                               : "out-" + std::to_string(index + 1);
  auto port = std::make_shared<JackPort>();
  port->name = name;
  if (auto spare = engine.spares.find(name); spare != engine.spares.end()) {
    port->port = spare->second;
    engine.spares.erase(spare);
  } else {
    port->port = engine.lib->jack_port_register(engine.client, name.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                                JackPortIsOutput, 0);
  }
  if (!port->port)
    return Refused(kMidiOpenFailed,
                   "The JACK server refused this program a MIDI port named " + name);
  port->awaitingConnection.store(!destination.empty());
  slot.port = port;
  slot.taken = true;
  slot.live.store(port.get());  // cleared every cycle from now on, connected or not
  if (!destination.empty()) {
    const int refused = engine.lib->jack_connect(
        engine.client, engine.lib->jack_port_name(port->port), destination.c_str());
    if (refused != 0 && refused != EEXIST) {
      Release(engine, index);
      return Refused(kMidiOpenFailed,
                     "The JACK server refused the connection to this MIDI port: " + destination);
    }
  }
  return {kMidiNoError, {}, {index, std::move(port)}};
}

}  // namespace

JackOutputService::JackOutputService(std::string clientName, std::chrono::milliseconds bound)
    : engine_(std::make_shared<JackEngine>()) {
  engine_->clientName = std::move(clientName);
  worker_.SetBound(bound);
  // libjack is loaded here, on the caller's thread, before Qt starts loading its plugins:
  // the loader serves one thread at a time, and what takes long is the server's answer.
  // Connecting takes round trips to the server; let them overlap the program's start,
  // and the listing that follows use them. (The worker's thread starts with its first
  // call, after this.)
  std::string why;
  engine_->lib = JackLibrary::Load(why);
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
  auto opened = worker_.Run<Opened>(
      [engine = engine_, destination, idle = worker_.NothingQueued()] {
        Opened opened = OpenSlot(*engine, destination);
        if (opened.code != kMidiNoError) CloseWhenIdle(*engine, idle);
        return opened;
      },
      [engine = engine_, idle = worker_.NothingQueued()](Opened& late) {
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
  if (engine_->gone.load()) return kMidiSendFailed;  // the server is no longer running
  return open->port->queue.Push(word) ? kMidiNoError : kMidiSendFailed;
}

}  // namespace quorvi
