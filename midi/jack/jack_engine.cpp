// SPDX-License-Identifier: MIT
#include "midi/jack/jack_engine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "midi/jack/jack_probe.h"
#include "midi/result_codes.h"
#include "midi/short_message.h"

namespace quorvi {
namespace {

constexpr auto kFreshRefusal = std::chrono::milliseconds(250);
constexpr auto kWaitSlice = std::chrono::milliseconds(20);

JackOpened Refused(MMRESULT code, std::string reason) { return {code, std::move(reason), {}}; }

}  // namespace

JackEngine::JackEngine(std::string clientName, const JackLibrary* library, JackBounds bounds)
    : clientName_(std::move(clientName)), lib_(library), bounds_(bounds) {}

// The start of every cycle: each live port's queued words, a bounded number of them, at
// frame 0.
int JackEngine::Process(jack_nframes_t frames, void* arg) {
  auto& engine = *static_cast<JackEngine*>(arg);
  for (auto& slot : engine.slots_)
    if (JackPort* port = slot.live.load()) engine.Drain(*port, frames);
  engine.cycles_.fetch_add(1);
  if (engine.awaitingCycle_.load()) engine.cycleEnded_.release();
  return 0;
}

// A port waiting for its link keeps its words until a cycle has ended with the link in
// place: the first words after a Connect go out in the cycle after that one, as they
// would had the open waited for it.
void JackEngine::Drain(JackPort& port, jack_nframes_t frames) {
  const JackLibrary& jack = *lib_;
  void* buffer = jack.jack_port_get_buffer(port.port, frames);
  jack.jack_midi_clear_buffer(buffer);
  if (port.awaitingConnection.load(std::memory_order_relaxed)) {
    if (port.linkedAt.load() == 0) {
      if (jack.jack_port_connected(port.port) != 0)
        port.linkedAt.store(cycles_.load() + 1);  // only this thread counts cycles
      return;
    }
    port.awaitingConnection.store(false, std::memory_order_relaxed);
  }
  port.queue.Drain(
      [&jack, buffer](std::uint32_t word) {
        const jack_midi_data_t bytes[3] = {static_cast<jack_midi_data_t>(word),
                                           static_cast<jack_midi_data_t>(word >> 8),
                                           static_cast<jack_midi_data_t>(word >> 16)};
        return jack.jack_midi_event_write(buffer, 0, bytes, ShortMessageLength(word)) == 0;
      },
      kJackWordsPerCycle);
}

// jackd calls the one, PipeWire's JACK only the other: both are registered.
void JackEngine::OnGone() {
  gone_.store(true);
  cycleEnded_.release();  // a waiting worker stops waiting for cycles that will not come
}
void JackEngine::OnInfoShutdown(jack_status_t, const char*, void* arg) {
  static_cast<JackEngine*>(arg)->OnGone();
}
void JackEngine::OnShutdown(void* arg) { static_cast<JackEngine*>(arg)->OnGone(); }

// Waits until done() holds, woken at the end of every cycle, till the deadline or the
// server's end; whether done() held.
template <typename Done>
bool JackEngine::AwaitCycles(std::chrono::steady_clock::time_point deadline, Done done) {
  awaitingCycle_.store(true);
  std::uint64_t seen = cycles_.load();
  bool held = done();
  while (!held && !gone_.load()) {
    if (parked_) parked_(seen + 1);
    // The semaphore may give up before the deadline, and keeps the ends of cycles the
    // worker was too slow to see: only the clock ends the wait. Waited in slices, each
    // followed by a look, so that a wake-up the semaphore loses (seen under load) costs a
    // slice, not the bound.
    (void)cycleEnded_.try_acquire_until(
        std::min(deadline, std::chrono::steady_clock::now() + kWaitSlice));
    if (std::chrono::steady_clock::now() >= deadline) break;
    seen = cycles_.load();
    held = done();
  }
  if (parked_) parked_(0);
  awaitingCycle_.store(false);
  while (cycleEnded_.try_acquire()) {
  }
  return held || done();
}

// Cycles start with the first open: an idle client costs the server no wake-ups.
bool JackEngine::Activate() {
  if (!active_) active_ = lib_->jack_activate(client_) == 0;
  return active_;
}

// Safe order: deactivate (no more cycles), close (the process thread is stopped), and
// only then let go of the ports.
void JackEngine::CloseClient() {
  if (!client_) return;
  if (active_ && !gone_) lib_->jack_deactivate(client_);
  lib_->jack_client_close(client_);
  client_ = nullptr;
  active_ = false;
  for (auto& slot : slots_) {
    slot.live.store(nullptr);
    slot.port.reset();  // ports die with their client; handles keep their slots
  }
  retired_.clear();
  spares_.clear();
}

// Asking libjack for an absent server costs milliseconds each time, and start-up asks
// twice: a listing takes a refusal younger than kFreshRefusal as its answer.
bool JackEngine::Connect(std::string& why, bool listing) {
  if (Alive()) return true;
  CloseClient();
  why = "No JACK server is running.";
  const auto now = std::chrono::steady_clock::now();
  if (listing && now - lastRefusal_ < kFreshRefusal) return false;
  if (!lib_) {
    // Nothing of libjack is loaded where no server can answer.
    if (!JackServerMayAnswer(JackPlaces::Here())) return false;
    if (!(lib_ = JackLibrary::Load(why))) return false;
  }
  jack_status_t status{};
  jack_client_t* client = lib_->jack_client_open(clientName_.c_str(), JackNoStartServer, &status);
  if (!client) {
    lastRefusal_ = std::chrono::steady_clock::now();
    return false;
  }
  gone_.store(false);
  lib_->jack_set_process_callback(client, Process, this);
  lib_->jack_on_info_shutdown(client, OnInfoShutdown, this);
  lib_->jack_on_shutdown(client, OnShutdown, this);
  client_ = client;
  return true;
}

void JackEngine::Release(std::size_t index) {
  auto& slot = slots_[index];
  std::shared_ptr<JackPort> port = std::move(slot.port);
  slot.taken = false;
  if (!port) return;  // its client is closed already
  const auto deadline = std::chrono::steady_clock::now() + bounds_.close;
  // Words of a link that never came have nowhere to go.
  const bool unlinked = port->awaitingConnection.load() && port->linkedAt.load() == 0;
  if (Alive()) {
    // The peer reads the last words from this port's buffer in the cycle that wrote
    // them: that cycle ends before the port goes.
    std::uint64_t emptyAt = 0;
    AwaitCycles(deadline, [&] {
      if (!emptyAt && (unlinked || port->queue.Empty())) emptyAt = cycles_.load() + 1;
      return emptyAt && cycles_.load() > emptyAt;
    });
    lib_->jack_port_disconnect(client_, port->port);
  }
  slot.live.store(nullptr);
  // A cycle that began before this may hold the port still; once one has ended after
  // it, none does.
  const std::uint64_t cleared = cycles_.load();
  if (Alive() && AwaitCycles(deadline, [&] { return cycles_.load() > cleared; })) {
    spares_[port->name] = port->port;
  } else {
    retired_.push_back(std::move(port));  // until the client is closed
  }
}

// A JACK client maps the server's shared memory, a hundred megabytes and more: the
// client is closed whenever no device is open and nothing else waits for the server.
void JackEngine::CloseWhenIdle(const std::function<bool()>& nothingQueued) {
  for (const auto& slot : slots_)
    if (slot.taken) return;
  if (nothingQueued()) CloseClient();
}

std::vector<std::string> JackEngine::ListDestinations() {
  std::vector<std::string> names;
  std::string why;
  if (!Connect(why, true)) return names;
  if (const char** ports =
          lib_->jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
    for (const char** p = ports; *p; ++p) names.emplace_back(*p);
    lib_->jack_free(ports);
  }
  return names;
}

bool JackEngine::DestinationTakesMidi(const std::string& destination) const {
  jack_port_t* target = lib_->jack_port_by_name(client_, destination.c_str());
  return target && (lib_->jack_port_flags(target) & JackPortIsInput) &&
         std::strcmp(lib_->jack_port_type(target), JACK_DEFAULT_MIDI_TYPE) == 0;
}

std::size_t JackEngine::FreeSlot() const {
  std::size_t index = 0;
  while (index < kJackSlots && slots_[index].taken) ++index;
  return index;
}

// The virtual port bears the client's name; the others "out", "out-2", ... by slot.
std::string JackEngine::PortName(std::size_t slot, const std::string& destination) const {
  if (destination.empty()) return clientName_;
  return slot == 0 ? std::string("out") : "out-" + std::to_string(slot + 1);
}

jack_port_t* JackEngine::SpareOrNewPort(const std::string& name) {
  if (auto spare = spares_.find(name); spare != spares_.end()) {
    jack_port_t* port = spare->second;
    spares_.erase(spare);
    return port;
  }
  return lib_->jack_port_register(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput,
                                  0);
}

JackOpened JackEngine::OpenSlot(const std::string& destination) {
  std::string why;
  if (!Connect(why)) {
    if (destination.empty()) return Refused(kMidiNoDriver, why);
    return Refused(kMidiNoDriver,
                   "The JACK server is no longer running. MIDI port: " + destination);
  }
  if (!destination.empty() && !DestinationTakesMidi(destination))
    return Refused(kMidiPortGone, "This MIDI port is no longer there: " + destination);
  if (!Activate())
    return Refused(kMidiOpenFailed, "The JACK server refused to run a client for this program.");
  const std::size_t index = FreeSlot();
  if (index == kJackSlots)
    return Refused(kMidiOpenFailed, "Too many MIDI outputs are open at once.");

  auto port = std::make_shared<JackPort>();
  port->name = PortName(index, destination);
  port->port = SpareOrNewPort(port->name);
  if (!port->port)
    return Refused(kMidiOpenFailed,
                   "The JACK server refused this program a MIDI port named " + port->name);
  port->awaitingConnection.store(!destination.empty());
  auto& slot = slots_[index];
  slot.port = port;
  slot.taken = true;
  slot.live.store(port.get());  // cleared every cycle from now on, connected or not
  if (destination.empty()) return {kMidiNoError, {}, {index, std::move(port)}};

  const int refused =
      lib_->jack_connect(client_, lib_->jack_port_name(port->port), destination.c_str());
  if (refused != 0 && refused != EEXIST) {
    Release(index);
    return Refused(kMidiOpenFailed,
                   "The JACK server refused the connection to this MIDI port: " + destination);
  }
  port->linkDeadline = std::chrono::steady_clock::now() + bounds_.link;
  return {kMidiNoError, {}, {index, std::move(port)}, true};
}

// The process thread holds the words meanwhile: nobody but the worker waits here.
bool JackEngine::AwaitLink(JackPort& port) {
  const bool linked = AwaitCycles(port.linkDeadline, [&] {
    const std::uint64_t linkedAt = port.linkedAt.load();
    return linkedAt && cycles_.load() >= linkedAt;
  });
  if (!linked && !gone_.load()) port.linkMissed.store(true);
  return linked;
}

MMRESULT JackEngine::Send(JackPort& port, std::uint32_t word) const {
  if (gone_.load()) return kMidiSendFailed;  // the server is no longer running
  return port.queue.Push(word) ? kMidiNoError : kMidiSendFailed;
}

}  // namespace quorvi
