// SPDX-License-Identifier: MIT
#pragma once
// libjack's function table filled with stand-ins: a server whose cycles the test runs
// one at a time, each on a process thread of the fake's own, and that stalls in a cycle,
// dies, refuses and lands connections late, all on command. No server and no timing:
// what happens first is what the test says.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/jack/jack_library.h"

namespace quorvi::test {

class FakeJack {
 public:
  using Bytes = std::vector<std::uint8_t>;
  struct Port {
    std::string name;  // full name
    unsigned long flags = 0;
    bool ours = false, registered = true;
    bool connected = false;                      // as the cycles see it
    bool pending = false;                        // asked for, not yet seen by the cycles
    bool connectedThisCycle = false;             // the peer reads this cycle's words
    std::vector<Bytes> buffer, delivered, lost;  // lost: written while unconnected
    std::vector<std::uint64_t> disconnectedAt;   // cycles begun at each disconnect
  };

  FakeJack() {
    current_ = this;
#define QUORVI_FAKE_BIND(name) lib_.name = &Fake_##name;
    QUORVI_JACK_FUNCTIONS(QUORVI_FAKE_BIND)
#undef QUORVI_FAKE_BIND
  }
  ~FakeJack() {
    Resume();
    if (stalled_.joinable()) stalled_.join();
    current_ = nullptr;
  }
  FakeJack(const FakeJack&) = delete;

  const JackLibrary* library() const { return &lib_; }

  // --- the server's side, on command ---
  void AddDestination(const std::string& name) {
    std::lock_guard lock(mutex_);
    Port port;
    port.name = name;
    port.flags = JackPortIsInput;
    ports_.push_back(std::move(port));
  }
  void SetServerUp(bool up) {
    std::lock_guard lock(mutex_);
    up_ = up;
  }
  // Connections reach the cycles only at LandConnections, as PipeWire makes its links
  // some time after jack_connect returned.
  void HoldConnections(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
  }
  void LandConnections() {
    std::lock_guard lock(mutex_);
    for (auto& p : ports_)
      if (p.pending) p.pending = false, p.connected = true;
  }
  void RefuseConnections(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_ = refuse;
  }
  // The next disconnect of one of our ports starts a cycle that stops in that port's
  // buffer (StallNextCycleAt) before it returns: a cycle that began before the worker
  // let go of the port.
  void StallACycleAtDisconnect() {
    std::lock_guard lock(mutex_);
    stallAtDisconnect_ = true;
  }
  // One whole cycle on the process thread.
  void Cycle() {
    std::thread process([this] { RunCycle(); });
    process.join();
  }
  // A cycle that begins and stops in this port's buffer, until Resume; returns once it
  // stopped there.
  void StallNextCycleAt(Port* port) {
    {
      std::lock_guard lock(mutex_);
      stallAt_ = port;
      inStall_ = false;
    }
    stalled_ = std::thread([this] { RunCycle(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return inStall_; });
  }
  void Resume() {
    {
      std::lock_guard lock(mutex_);
      stallAt_ = nullptr;
    }
    changed_.notify_all();
    if (stalled_.joinable()) stalled_.join();
  }
  // The server ends the client, through one or both of its two shutdown callbacks.
  void Die(bool infoShutdown, bool shutdown) {
    JackInfoShutdownCallback info;
    JackShutdownCallback plain;
    void *infoArg, *plainArg;
    {
      std::lock_guard lock(mutex_);
      up_ = false;
      info = info_, plain = shutdown_, infoArg = infoArg_, plainArg = shutdownArg_;
    }
    if (infoShutdown && info) info(JackServerError, "gone", infoArg);
    if (shutdown && plain) plain(plainArg);
  }

  // --- what the test reads ---
  // Cycles begun.
  std::uint64_t cycles() const {
    std::lock_guard lock(mutex_);
    return cycles_;
  }
  // A copy of the port of this full name (empty name when there is none).
  Port PortNamed(const std::string& name) const {
    std::lock_guard lock(mutex_);
    for (const auto& p : ports_)
      if (p.name == name && p.registered) return p;
    return {};
  }
  jack_port_t* Handle(const std::string& name) {
    std::lock_guard lock(mutex_);
    for (auto& p : ports_)
      if (p.name == name && p.registered) return ToJack(&p);
    return nullptr;
  }
  int registrations() const {
    std::lock_guard lock(mutex_);
    return registrations_;
  }
  int clientsOpen() const {
    std::lock_guard lock(mutex_);
    return clientsOpen_;
  }

 private:
  static FakeJack& F() { return *current_; }
  static jack_port_t* ToJack(Port* p) { return reinterpret_cast<jack_port_t*>(p); }
  static Port* ToPort(const jack_port_t* p) {
    return reinterpret_cast<Port*>(const_cast<jack_port_t*>(p));
  }
  jack_client_t* Client() { return reinterpret_cast<jack_client_t*>(this); }

  void RunCycle() {
    JackProcessCallback process;
    void* arg;
    {
      std::lock_guard lock(mutex_);
      process = process_, arg = processArg_;
      ++cycles_;  // counted as it begins: the worker may act before it has returned
      for (auto& p : ports_) {
        p.buffer.clear();
        p.connectedThisCycle = p.connected;
      }
    }
    if (process && active_) process(256, arg);
    std::lock_guard lock(mutex_);
    for (auto& p : ports_) {
      if (!p.ours) continue;
      auto& to = p.connectedThisCycle ? p.delivered : p.lost;
      to.insert(to.end(), p.buffer.begin(), p.buffer.end());
      p.buffer.clear();
    }
  }

  static void Fake_jack_set_error_function(void (*)(const char*)) {}
  static void Fake_jack_set_info_function(void (*)(const char*)) {}
  static jack_client_t* Fake_jack_client_open(const char* name, jack_options_t,
                                              jack_status_t* status, ...) {
    std::lock_guard lock(F().mutex_);
    if (!F().up_) {
      if (status) *status = JackServerFailed;
      return nullptr;
    }
    F().client_ = name;
    ++F().clientsOpen_;
    F().active_ = false;
    return F().Client();
  }
  static int Fake_jack_client_close(jack_client_t*) {
    std::lock_guard lock(F().mutex_);
    --F().clientsOpen_;
    F().active_ = false;
    F().process_ = nullptr;
    F().info_ = nullptr;
    F().shutdown_ = nullptr;
    for (auto& p : F().ports_)
      if (p.ours) p.registered = false;
    return 0;
  }
  static int Fake_jack_set_process_callback(jack_client_t*, JackProcessCallback cb, void* arg) {
    std::lock_guard lock(F().mutex_);
    F().process_ = cb, F().processArg_ = arg;
    return 0;
  }
  static void Fake_jack_on_shutdown(jack_client_t*, JackShutdownCallback cb, void* arg) {
    std::lock_guard lock(F().mutex_);
    F().shutdown_ = cb, F().shutdownArg_ = arg;
  }
  static void Fake_jack_on_info_shutdown(jack_client_t*, JackInfoShutdownCallback cb, void* arg) {
    std::lock_guard lock(F().mutex_);
    F().info_ = cb, F().infoArg_ = arg;
  }
  static int Fake_jack_activate(jack_client_t*) {
    F().active_ = true;
    return 0;
  }
  static int Fake_jack_deactivate(jack_client_t*) {
    F().active_ = false;
    return 0;
  }
  static const char** Fake_jack_get_ports(jack_client_t*, const char*, const char*,
                                          unsigned long flags) {
    std::lock_guard lock(F().mutex_);
    std::vector<std::string> names;
    for (const auto& p : F().ports_)
      if (p.registered && (p.flags & flags) == flags) names.push_back(p.name);
    if (names.empty()) return nullptr;
    std::size_t size = (names.size() + 1) * sizeof(char*);
    for (const auto& n : names) size += n.size() + 1;
    auto** list = static_cast<const char**>(std::malloc(size));  // one block, as jack_free takes
    char* text = reinterpret_cast<char*>(list + names.size() + 1);
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::memcpy(text, names[i].c_str(), names[i].size() + 1);
      list[i] = text;
      text += names[i].size() + 1;
    }
    list[names.size()] = nullptr;
    return list;
  }
  static void Fake_jack_free(void* p) { std::free(p); }
  static jack_port_t* Fake_jack_port_by_name(jack_client_t*, const char* name) {
    return F().Handle(name);
  }
  static int Fake_jack_port_flags(const jack_port_t* p) {
    std::lock_guard lock(F().mutex_);
    return static_cast<int>(ToPort(p)->flags);
  }
  static const char* Fake_jack_port_type(const jack_port_t*) { return JACK_DEFAULT_MIDI_TYPE; }
  static const char* Fake_jack_port_name(const jack_port_t* p) {
    std::lock_guard lock(F().mutex_);
    return ToPort(p)->name.c_str();
  }
  static jack_port_t* Fake_jack_port_register(jack_client_t*, const char* name, const char*,
                                              unsigned long flags, unsigned long) {
    std::lock_guard lock(F().mutex_);
    ++F().registrations_;
    Port port;
    port.name = F().client_ + ":" + name;
    port.flags = flags;
    port.ours = true;
    F().ports_.push_back(std::move(port));
    return ToJack(&F().ports_.back());
  }
  static int Fake_jack_port_connected(const jack_port_t* p) {
    std::lock_guard lock(F().mutex_);
    return ToPort(p)->connected ? 1 : 0;
  }
  static int Fake_jack_port_disconnect(jack_client_t*, jack_port_t* p) {
    bool stall = false;
    {
      std::lock_guard lock(F().mutex_);
      ToPort(p)->connected = ToPort(p)->pending = false;
      ToPort(p)->disconnectedAt.push_back(F().cycles_);
      stall = F().stallAtDisconnect_;
      F().stallAtDisconnect_ = false;
    }
    if (stall) F().StallNextCycleAt(ToPort(p));
    return 0;
  }
  static int Fake_jack_connect(jack_client_t*, const char* source, const char*) {
    std::lock_guard lock(F().mutex_);
    if (F().refuse_) return -1;
    for (auto& p : F().ports_)
      if (p.name == source && p.registered) (F().hold_ ? p.pending : p.connected) = true;
    return 0;
  }
  // Stops the cycle here while the test asked it to.
  static void* Fake_jack_port_get_buffer(jack_port_t* p, jack_nframes_t) {
    std::unique_lock lock(F().mutex_);
    Port* port = ToPort(p);
    if (port == F().stallAt_) {
      F().inStall_ = true;
      F().changed_.notify_all();
      F().changed_.wait(lock, [] { return F().stallAt_ == nullptr; });
    }
    return port;
  }
  static void Fake_jack_midi_clear_buffer(void* buffer) {
    std::lock_guard lock(F().mutex_);
    static_cast<Port*>(buffer)->buffer.clear();
  }
  static int Fake_jack_midi_event_write(void* buffer, jack_nframes_t, const jack_midi_data_t* data,
                                        size_t size) {
    std::lock_guard lock(F().mutex_);
    static_cast<Port*>(buffer)->buffer.emplace_back(data, data + size);
    return 0;
  }

  static inline FakeJack* current_ = nullptr;
  JackLibrary lib_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Port> ports_;  // stable addresses: a port's handle points at it
  std::string client_;
  Port* stallAt_ = nullptr;  // the port whose buffer holds the cycle
  bool up_ = true, hold_ = false, refuse_ = false, inStall_ = false, stallAtDisconnect_ = false;
  std::atomic<bool> active_{false};
  int registrations_ = 0, clientsOpen_ = 0;
  std::uint64_t cycles_ = 0;
  JackProcessCallback process_ = nullptr;
  JackShutdownCallback shutdown_ = nullptr;
  JackInfoShutdownCallback info_ = nullptr;
  void *processArg_ = nullptr, *shutdownArg_ = nullptr, *infoArg_ = nullptr;
  std::thread stalled_;
};

}  // namespace quorvi::test
