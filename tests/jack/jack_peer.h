// SPDX-License-Identifier: MIT
#pragma once
// A private JACK server (dummy driver) and jack_midi_dump as the listening synth,
// each started by the test and stopped with a bounded wait.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "midi/output_service.h"
#include "support/absent_driver.h"

namespace quorvi::test {

using namespace std::chrono_literals;

class Process {
 public:
  Process() = default;
  Process(std::vector<std::string> argv, const std::string& out) {
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(Process&& other) noexcept {
    Stop();
    pid_ = other.pid_;
    other.pid_ = -1;
    return *this;
  }
  ~Process() { Stop(); }

  void Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGCONT);  // a stopped process cannot act on SIGTERM
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(50ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return pred();
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder of the test's own for the server's and the peers' logs, gone with the test.
class TempDir {
 public:
  TempDir() {
    std::string dir = (std::filesystem::temp_directory_path() / "quorvi-jack-XXXXXX").string();
    if (mkdtemp(dir.data())) path_ = dir;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Whether a JACK server of this name answers, without starting one.
inline jack_client_t* TryClient(const char* name) {
  jack_status_t status;
  return jack_client_open(name, JackNoStartServer, &status);
}

// The one fixed test server name, quorvi-t0, held through a lock for the server's life
// and shared with the shell tests. Two JACK servers of one user at once meet in JACK's
// shared registry (a killed or stopped one makes the other's clients fail), so every
// test run that shares this /dev/shm takes turns (a run in a /dev/shm of its own, as
// scripts/test.sh gives each as root, meets nobody there); the fixed name gives a registry
// slot left by a server that died back to the next one (JACK keeps only 8 per user).
//
// Turns are taken through a turnstile lock first: a waiter holds it while it waits for the
// slot, so a run that gives the slot up and asks again at once (the next test of a
// repeated suite) queues behind it instead of taking it back every time.
class ServerName {
 public:
  ServerName() {
    if (std::getenv("QUORVI_JACK_SLOT_HELD")) {  // the run holds it (tests/jack/jack_slot.sh)
      held_ = true;
      return;
    }
    const int turnstile =
        open("/dev/shm/quorvi-jack-slot-0.turnstile", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    const int fd = open("/dev/shm/quorvi-jack-slot-0.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    const auto end = std::chrono::steady_clock::now() + 240s;
    if (fd >= 0 && turnstile >= 0 && Take(turnstile, end) && Take(fd, end)) fd_ = fd;
    if (turnstile >= 0) close(turnstile);  // lets the next waiter in
    if (fd >= 0 && fd_ < 0) close(fd);
  }
  ServerName(const ServerName&) = delete;
  ~ServerName() {
    if (fd_ >= 0) close(fd_);
  }
  bool held() const { return held_ || fd_ >= 0; }
  const std::string& name() const { return name_; }

 private:
  static bool Take(int fd, std::chrono::steady_clock::time_point end) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  int fd_ = -1;
  bool held_ = false;
  std::string name_ = "quorvi-t0";
};

// The reason when libjack's metadata database (/dev/shm/jack_db-UID) is left so that no
// client can join it (a client died while creating it: the region's magic number, written
// last, is missing); empty otherwise. A client creating it right now gets 2 s. (The shell
// tests' jack_db_wedged, tests/jack/jack_db.sh.)
inline std::string JackDatabaseWedged() {
  const std::string dir = "/dev/shm/jack_db-" + std::to_string(getuid());
  for (int i = 0; i < 20; ++i) {
    std::ifstream region(dir + "/__db.001", std::ios::binary);
    if (!region) return {};
    unsigned char magic[4] = {};
    region.read(reinterpret_cast<char*>(magic), sizeof magic);
    if (magic[0] == 0x97 && magic[1] == 0x08 && magic[2] == 0x12 && magic[3] == 0x00) return {};
    std::this_thread::sleep_for(100ms);
  }
  return "JACK's metadata database " + dir +
         " is wedged (a client died while creating it; every JACK client and jackd now fail): "
         "remove " +
         dir;
}

// A server starved by the CPU's load misses cycles (xruns), and its clients lose what a
// missed cycle carried: realtime wherever the system allows it, as a user's JACK runs.
inline const char* RealtimeOption() {
  static const bool allowed = std::system("chrt -f 1 true >/dev/null 2>&1") == 0;
  return allowed ? "--realtime" : "--no-realtime";
}

class JackServer {
 public:
  explicit JackServer(std::string dir) : dir_(std::move(dir)) {
    if (!slot_.held()) return;
    // Said at once, where jackd would wait its bound and every client its own.
    if (const std::string wedged = JackDatabaseWedged(); !wedged.empty()) {
      std::ofstream(dir_ + "/jackd.log") << wedged << "\n";
      return;
    }
    setenv("JACK_DEFAULT_SERVER", slot_.name().c_str(), 1);
    jackd_ = Process(
        {"jackd", "-n", slot_.name(), RealtimeOption(), "-d", "dummy", "-r", "48000", "-p", "256"},
        dir_ + "/jackd.log");
    up_ = WaitFor([] {
      jack_client_t* c = TryClient("quorvi-test-wait");
      if (c) jack_client_close(c);
      return c != nullptr;
    });
    if (up_) watcher_ = TryClient("quorvi-test-watch");
    up_ = up_ && watcher_;
  }
  ~JackServer() {
    Resume();
    if (watcher_) jack_client_close(watcher_);
    jackd_.Stop();
  }
  bool up() const { return up_; }
  const std::string& name() const { return slot_.name(); }
  // The server stops answering until Resume, as a hung server would.
  void Pause() { jackd_.Signal(SIGSTOP); }
  void Resume() { jackd_.Signal(SIGCONT); }
  // The server dies without a word to its clients. The watcher is left as it is:
  // libjack crashes closing a second client of a dead server in one process.
  void Kill() {
    jackd_.Signal(SIGKILL);
    jackd_.Stop();
    watcher_ = nullptr;
  }
  // Whether a connection to PORT is taken: jackd refuses to connect the ports of a client
  // that has registered them but is not active yet.
  bool TakesConnections(const std::string& port) const {
    jack_client_t* probe = TryClient("quorvi-test-probe");
    if (!probe) return false;
    bool taken = false;
    jack_port_t* out =
        jack_port_register(probe, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (out && jack_activate(probe) == 0) {
      taken = jack_connect(probe, jack_port_name(out), port.c_str()) == 0;
      jack_deactivate(probe);  // and with it the connection
    }
    jack_client_close(probe);
    return taken;
  }
  bool HasPort(const std::string& port) const {
    return watcher_ && jack_port_by_name(watcher_, port.c_str()) != nullptr;
  }
  // Connections of a port, by full name.
  std::vector<std::string> ConnectionsOf(const std::string& port) const {
    std::vector<std::string> out;
    if (!watcher_) return out;
    if (jack_port_t* p = jack_port_by_name(watcher_, port.c_str())) {
      if (const char** names = jack_port_get_all_connections(watcher_, p)) {
        for (const char** n = names; *n; ++n) out.emplace_back(*n);
        jack_free(names);
      }
    }
    return out;
  }
  jack_client_t* watcher() const { return watcher_; }
  const std::string& dir() const { return dir_; }

 private:
  ServerName slot_;
  std::string dir_;
  Process jackd_;
  bool up_ = false;
  jack_client_t* watcher_ = nullptr;
};

// jack_midi_dump under its own client name, printing a line per event.
class MidiDump {
 public:
  MidiDump(const JackServer& server, const std::string& client)
      : server_(server), port_(client + ":input"), log_(server.dir() + "/" + client + ".log") {
    process_ = Process({"stdbuf", "-oL", "jack_midi_dump", client}, log_);
    // Its port shows before its client is active; until then a Connect to it is refused.
    ready_ = WaitFor([&] { return server_.HasPort(port_); }) &&
             WaitFor([&] { return server_.TakesConnections(port_); });
  }
  bool ready() const { return ready_; }
  const std::string& port() const { return port_; }
  void Stop() {
    process_.Stop();
    WaitFor([&] { return !server_.HasPort(port_); });
  }
  // The event bytes printed so far, one "91 03 7f" string per event.
  std::vector<std::string> Events() const {
    std::vector<std::string> out;
    std::istringstream lines(ReadFile(log_));
    for (std::string line; std::getline(lines, line);) {
      const auto colon = line.find(": ");
      if (colon == std::string::npos) continue;
      // The bytes come first as two-digit hex tokens; a description may follow.
      std::istringstream tokens(line.substr(colon + 2));
      std::string bytes;
      for (std::string t;
           tokens >> t && t.size() == 2 && std::isxdigit(t[0]) && std::isxdigit(t[1]);)
        bytes += (bytes.empty() ? "" : " ") + t;
      out.push_back(bytes);
    }
    return out;
  }
  // What it printed, for a failure's message.
  std::string Log() const { return ReadFile(log_); }
  bool WaitForEvents(std::size_t n) const {
    return WaitFor([&] { return Events().size() >= n; });
  }

 private:
  const JackServer& server_;
  std::string port_, log_;
  Process process_;
  bool ready_ = false;
};

}  // namespace quorvi::test
