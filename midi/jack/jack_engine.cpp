// SPDX-License-Identifier: MIT
#include "midi/jack/jack_engine.h"

#include <cerrno>
#include <cstring>

#include "midi/result_codes.h"
#include "midi/short_message.h"

namespace quorvi {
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
      port->linkedAt.store(engine.cycles.load() + 1);  // only this thread counts cycles
      port->awaitingConnection.store(false, std::memory_order_relaxed);
    }
    port->queue.Drain(
        [&jack, buffer](std::uint32_t word) {
          const jack_midi_data_t bytes[3] = {static_cast<jack_midi_data_t>(word),
                                             static_cast<jack_midi_data_t>(word >> 8),
                                             static_cast<jack_midi_data_t>(word >> 16)};
          return jack.jack_midi_event_write(buffer, 0, bytes, ShortMessageLength(word)) == 0;
        },
        kJackWordsPerCycle);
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
  std::uint64_t seen = engine.cycles.load();
  bool held = done();
  while (!held && !engine.gone.load()) {
    engine.parkedAt.store(seen + 1);
    // The semaphore may give up before the deadline: only the deadline ends the wait.
    if (!engine.cycleEnded.try_acquire_until(deadline) &&
        std::chrono::steady_clock::now() >= deadline)
      break;
    seen = engine.cycles.load();
    held = done();
  }
  engine.parkedAt.store(0);
  engine.awaitingCycle.store(false);
  while (engine.cycleEnded.try_acquire()) {
  }
  return held || done();
}

bool Alive(const JackEngine& engine) { return engine.client && !engine.gone; }

// Cycles start with the first open: an idle client costs the server no wake-ups.
bool Activate(JackEngine& engine) {
  if (!engine.active) engine.active = engine.lib->jack_activate(engine.client) == 0;
  return engine.active;
}

constexpr auto kFreshRefusal = std::chrono::milliseconds(250);

JackOpened Refused(MMRESULT code, std::string reason) { return {code, std::move(reason), {}}; }

}  // namespace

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

// Asking libjack for an absent server costs milliseconds each time, and start-up asks
// twice: a listing takes a refusal younger than kFreshRefusal as its answer.
bool Connect(JackEngine& engine, std::string& why, bool listing) {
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

void Release(JackEngine& engine, std::size_t index) {
  auto& slot = engine.slots[index];
  std::shared_ptr<JackPort> port = std::move(slot.port);
  slot.taken = false;
  if (!port) return;  // its client is closed already
  const auto deadline = std::chrono::steady_clock::now() + engine.closeBound;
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

JackOpened OpenSlot(JackEngine& engine, const std::string& destination) {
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
  while (index < kJackSlots && engine.slots[index].taken) ++index;
  if (index == kJackSlots)
    return Refused(kMidiOpenFailed, "Too many MIDI outputs are open at once.");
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
    // The first word after Connect must not go into a link that does not carry it yet:
    // the connection is the process thread's once a cycle has seen it and ended.
    AwaitCycles(engine, std::chrono::steady_clock::now() + engine.linkBound, [&] {
      const std::uint64_t linkedAt = port->linkedAt.load();
      return linkedAt && engine.cycles.load() >= linkedAt;
    });
  }
  return {kMidiNoError, {}, {index, std::move(port)}};
}

MMRESULT Send(const JackEngine& engine, JackPort& port, std::uint32_t word) {
  if (engine.gone.load()) return kMidiSendFailed;  // the server is no longer running
  return port.queue.Push(word) ? kMidiNoError : kMidiSendFailed;
}

}  // namespace quorvi
