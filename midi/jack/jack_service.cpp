// SPDX-License-Identifier: MIT
#include "midi/jack/jack_service.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <memory>
#include <thread>

#include "midi/drivers/drivers.h"
#include "midi/jack/jack_library.h"
#include "midi/short_message.h"

namespace quorvi {
namespace {

constexpr std::size_t kSlots = 16;  // open devices at once

// Words from the one thread that sends to JACK's process thread; neither side waits.
class WordQueue {
 public:
  bool Push(std::uint32_t word) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == kSize) return false;
    words_[tail % kSize] = word;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  // Hands words to write, oldest first, until it refuses one or none are left.
  template <typename Write>
  void Drain(Write write) {
    std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    while (head != tail && write(words_[head % kSize])) ++head;
    head_.store(head, std::memory_order_release);
  }
  bool Empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
  }
  // Only while neither side uses the queue. Its words are allocated at the first use: a
  // slot never opened costs no memory.
  void Reset() {
    if (!words_) words_ = std::make_unique<std::uint32_t[]>(kSize);
    head_.store(0);
    tail_.store(0);
  }

 private:
  static constexpr std::size_t kSize = JackOutputService::kQueueWords;
  std::unique_ptr<std::uint32_t[]> words_;
  std::atomic<std::size_t> head_{0}, tail_{0};
};

}  // namespace

// What the worker and JACK's threads share. Owned jointly by the service and every
// call queued on the worker, so a call the service gave up on still finds it.
struct JackEngine {
  struct Slot {
    std::atomic<jack_port_t*> live{nullptr};  // drained by the process thread while set
    // Words wait for the connection to reach the process thread: jack_connect returns
    // before the cycles see it.
    std::atomic<bool> awaitingConnection{false};
    jack_port_t* port = nullptr;  // the worker's: the registered port
    bool taken = false;           // the worker's: a handle owns the slot
    WordQueue queue;
  };
  std::string clientName;
  std::shared_ptr<const JackLibrary> lib;  // the worker's: loaded while a client may be open
  jack_client_t* client = nullptr;         // the worker's
  bool active = false;                     // the worker's: cycles run (from the first open on)
  std::chrono::steady_clock::time_point lastRefusal{};  // the worker's: no server answered
  std::atomic<bool> gone{false};                        // the server shut the client down
  std::atomic<bool> inCycle{false};
  std::atomic<std::uint64_t> cycles{0};  // process callbacks finished
  std::array<Slot, kSlots> slots;
};

namespace {

// The start of every cycle: each live port's queued words, all at frame 0.
int Process(jack_nframes_t frames, void* arg) {
  auto& engine = *static_cast<JackEngine*>(arg);
  const JackLibrary& jack = *engine.lib;  // loaded for as long as the client is open
  engine.inCycle.store(true);
  for (auto& slot : engine.slots) {
    jack_port_t* port = slot.live.load();
    if (!port) continue;
    void* buffer = jack.jack_port_get_buffer(port, frames);
    jack.jack_midi_clear_buffer(buffer);
    if (slot.awaitingConnection.load(std::memory_order_relaxed)) {
      if (jack.jack_port_connected(port) == 0) continue;
      slot.awaitingConnection.store(false, std::memory_order_relaxed);
    }
    slot.queue.Drain([&jack, buffer](std::uint32_t word) {
      const jack_midi_data_t bytes[3] = {static_cast<jack_midi_data_t>(word),
                                         static_cast<jack_midi_data_t>(word >> 8),
                                         static_cast<jack_midi_data_t>(word >> 16)};
      return jack.jack_midi_event_write(buffer, 0, bytes, ShortMessageLength(word)) == 0;
    });
  }
  engine.cycles.fetch_add(1);
  engine.inCycle.store(false);
  return 0;
}

void OnShutdown(void* arg) { static_cast<JackEngine*>(arg)->gone.store(true); }
void OnInfoShutdown(jack_status_t, const char*, void* arg) { OnShutdown(arg); }

// Safe order: deactivate (no more cycles), close, and only then forget the ports.
void CloseClient(JackEngine& engine) {
  if (!engine.client) return;
  if (engine.active && !engine.gone) engine.lib->jack_deactivate(engine.client);
  engine.lib->jack_client_close(engine.client);
  engine.client = nullptr;
  engine.active = false;
  for (auto& slot : engine.slots) {
    slot.live.store(nullptr);
    slot.port = nullptr;  // ports die with their client; handles keep their slots
  }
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
  if (!engine.lib) engine.lib = JackLibrary::Load(why);
  jack_status_t status{};
  jack_client_t* client = !engine.lib ? nullptr
                                      : engine.lib->jack_client_open(engine.clientName.c_str(),
                                                                     JackNoStartServer, &status);
  if (!client) {
    engine.lastRefusal = std::chrono::steady_clock::now();
    return false;
  }
  engine.gone.store(false);
  engine.lib->jack_set_process_callback(client, Process, &engine);
  // jackd calls the one, PipeWire's libjack only the other.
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
// process thread's hands before it is unregistered.
void Release(JackEngine& engine, std::size_t index) {
  auto& slot = engine.slots[index];
  if (slot.port && Alive(engine)) {
    // The peer reads the last words from this port's buffer in the cycle that wrote
    // them: that cycle ends before the port goes.
    auto passing = [&engine](int limit, auto done) {
      for (int i = 0; i < limit && !done() && !engine.gone; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // A loaded machine can hold JACK's thread back for a second and more, and a lost last
    // word can be a note left sounding. A close runs on the worker, so nobody waits for it
    // but the next call; a server that stops for good is given up on after 5 s each.
    passing(5000, [&slot] { return slot.queue.Empty(); });
    const std::uint64_t written = engine.cycles.load();
    passing(5000, [&engine, written] { return engine.cycles.load() >= written + 2; });
    engine.lib->jack_port_disconnect(engine.client, slot.port);
  }
  slot.live.store(nullptr);
  while (engine.inCycle.load()) std::this_thread::yield();
  if (slot.port && Alive(engine)) engine.lib->jack_port_unregister(engine.client, slot.port);
  slot.port = nullptr;
  slot.taken = false;
}

// A JACK client maps the server's shared memory, a hundred megabytes and more: the
// client is closed whenever no device is open and nothing else waits for the server.
void CloseWhenIdle(JackEngine& engine, const std::function<bool()>& nothingQueued) {
  for (const auto& slot : engine.slots)
    if (slot.taken) return;
  if (!nothingQueued()) return;
  CloseClient(engine);
  if (!engine.lib) return;
  engine.lib.reset();
#if defined(__GLIBC__)
  malloc_trim(0);  // the heap libjack's client used goes back to the system with it
#endif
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
  std::size_t slot = 0;
};

// Opens the program's virtual output port (empty destination) or a port connected to
// the destination of that full name.
Opened OpenSlot(JackEngine& engine, const std::string& destination) {
  std::string why;
  if (!Connect(engine, why)) {
    if (destination.empty()) return {kMidiNoDriver, why};
    return {kMidiNoDriver, "The JACK server is no longer running. MIDI port: " + destination};
  }
  if (!destination.empty()) {
    jack_port_t* target = engine.lib->jack_port_by_name(engine.client, destination.c_str());
    if (!target || !(engine.lib->jack_port_flags(target) & JackPortIsInput) ||
        std::strcmp(engine.lib->jack_port_type(target), JACK_DEFAULT_MIDI_TYPE) != 0)
      return {kMidiPortGone, "This MIDI port is no longer there: " + destination};
  }
  if (!Activate(engine))
    return {kMidiOpenFailed, "The JACK server refused to run a client for this program."};
  std::size_t index = 0;
  while (index < kSlots && engine.slots[index].taken) ++index;
  if (index == kSlots) return {kMidiOpenFailed, "Too many MIDI outputs are open at once."};
  auto& slot = engine.slots[index];
  const std::string name = destination.empty() ? engine.clientName
                           : index == 0        ? std::string("out")
                                               : "out-" + std::to_string(index + 1);
  jack_port_t* port = engine.lib->jack_port_register(engine.client, name.c_str(),
                                                     JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (!port)
    return {kMidiOpenFailed, "The JACK server refused this program a MIDI port named " + name};
  slot.queue.Reset();
  slot.port = port;
  slot.taken = true;
  slot.awaitingConnection.store(!destination.empty());
  slot.live.store(port);  // cleared every cycle from now on, connected or not
  if (!destination.empty()) {
    const int refused = engine.lib->jack_connect(engine.client, engine.lib->jack_port_name(port),
                                                 destination.c_str());
    if (refused != 0 && refused != EEXIST) {
      Release(engine, index);
      return {kMidiOpenFailed,
              "The JACK server refused the connection to this MIDI port: " + destination};
    }
  }
  return {kMidiNoError, {}, index};
}

}  // namespace

JackOutputService::JackOutputService(std::string clientName, std::chrono::milliseconds bound)
    : engine_(std::make_shared<JackEngine>()) {
  SilenceDriverMessages();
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

MMRESULT JackOutputService::NoAnswer(const std::string& what) {
  return failures_.Fail(kMidiNoAnswer, "The JACK server does not answer." + what);
}

std::uint32_t JackOutputService::midiOutGetNumDevs() {
  auto names = worker_.Run<std::vector<std::string>>(
      [engine = engine_] { return ListDestinations(*engine); });
  // Closing takes the server as long as opening: nobody waits for it.
  worker_.Post(
      [engine = engine_, idle = worker_.NothingQueued()] { CloseWhenIdle(*engine, idle); });
  snapshot_ = names ? std::move(*names) : std::vector<std::string>();
  return static_cast<std::uint32_t>(snapshot_.size());
}

MMRESULT JackOutputService::midiOutGetDevCapsA(MidiDeviceId id, MidiOutCaps& caps) {
  if (id == kMidiMapper) {
    auto alive = worker_.Run<bool>([engine = engine_] {
      std::string why;
      return Connect(*engine, why, true);
    });
    if (!alive) return NoAnswer("");
    if (!*alive) return failures_.Fail(kMidiNoDriver, "No JACK server is running.");
    caps.szPname = engine_->clientName + " virtual output";
    return kMidiNoError;
  }
  if (id < 0 || static_cast<std::size_t>(id) >= snapshot_.size())
    return failures_.Fail(kMidiBadDeviceId);
  caps.szPname = snapshot_[static_cast<std::size_t>(id)];
  return kMidiNoError;
}

MMRESULT JackOutputService::midiOutOpen(OutDevHandle* handle, MidiDeviceId id) {
  *handle = 0;
  if (id < kMidiMapper || (id >= 0 && static_cast<std::size_t>(id) >= snapshot_.size()))
    return failures_.Fail(kMidiBadDeviceId);
  const std::string destination = id == kMidiMapper ? "" : snapshot_[static_cast<std::size_t>(id)];
  auto opened = worker_.Run<Opened>(
      [engine = engine_, destination, idle = worker_.NothingQueued()] {
        Opened opened = OpenSlot(*engine, destination);
        if (opened.code != kMidiNoError) CloseWhenIdle(*engine, idle);
        return opened;
      },
      [engine = engine_, idle = worker_.NothingQueued()](Opened& late) {
        if (late.code == kMidiNoError) Release(*engine, late.slot);
        CloseWhenIdle(*engine, idle);
      });
  if (!opened) return NoAnswer(destination.empty() ? "" : " MIDI port: " + destination);
  if (opened->code != kMidiNoError) return failures_.Fail(opened->code, opened->reason);
  *handle = open_.Add(opened->slot);
  return kMidiNoError;
}

MMRESULT JackOutputService::midiOutClose(OutDevHandle handle) {
  std::size_t slot = 0;
  if (!open_.Take(handle, slot)) return failures_.Fail(kMidiInvalidHandle);
  worker_.Post([engine = engine_, slot, idle = worker_.NothingQueued()] {
    Release(*engine, slot);
    CloseWhenIdle(*engine, idle);
  });
  return kMidiNoError;
}

MMRESULT JackOutputService::midiOutShortMsg(OutDevHandle handle, std::uint32_t word) {
  const std::size_t* slot = open_.Find(handle);
  if (!slot) return failures_.Fail(kMidiInvalidHandle);
  if (ShortMessageLength(word) == 0) return failures_.Fail(kMidiInvalidParam);
  if (engine_->gone.load())
    return failures_.Fail(kMidiSendFailed, "The JACK server is no longer running.");
  if (!engine_->slots[*slot].queue.Push(word))
    return failures_.Fail(kMidiSendFailed, "The JACK server takes no more MIDI messages.");
  return kMidiNoError;
}

MMRESULT JackOutputService::midiOutGetErrorTextA(MMRESULT code, std::string& text) {
  return failures_.ErrorText(code, text);
}

}  // namespace quorvi
