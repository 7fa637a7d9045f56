// SPDX-License-Identifier: MIT
// Connect to a JACK port through quorvi's window and the real MIDI service, beside a bare
// JACK client's open + port + activate + connect on the same thread, interleaved. quorvi
// is measured with the window's repaint while it waits and without it. Each Connect
// starts with no JACK client of quorvi's open, as the first Connect of a run does.
// Prints one line a measurement:
//   quorvi  CONNECT_MS LONGEST_UNPAINTED_MS PAINTS   (repainting while it waits)
//   still   CONNECT_MS LONGEST_UNPAINTED_MS PAINTS   (no repaint while it waits)
//   floor   CONNECT_MS OPEN_MS PORT_MS ACTIVATE_MS JACK_CONNECT_MS   (on the waiting thread)
//   floor_thread  the same            (on a waiting thread of its own, as quorvi's worker)
// Given the server's pid, then ROUNDS more of quorvi's with the server stopped (SIGSTOP)
// for the first 300 ms of each Connect, as a busy or swapped-out server answers late:
//   stalled_quorvi / stalled_still   CONNECT_MS LONGEST_UNPAINTED_MS PAINTS
// Needs a display and a JACK server. usage: connect_wait ROUNDS [JACKD_PID]

#include <jack/jack.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "midi/desktop/desktop_service.h"
#include "window/frmMain.h"
#include "window/qt/qt_toolkit.h"
#include "window/qt/repaint_while_waiting.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kSink = "bench-connect-sink";
constexpr const char* kSinkPort = "bench-connect-sink:in";
constexpr const char* kClient = "QuorviConnectBench";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// When the form's window itself was painted, while recording.
class PaintTimes : public QObject {
 public:
  explicit PaintTimes(QWidget* window) : window_(window) {}
  bool recording = false;
  std::vector<Clock::time_point> times;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (recording && event->type() == QEvent::Paint) {
      auto* widget = qobject_cast<QWidget*>(object);
      if (widget == window_) times.push_back(Clock::now());
    }
    return false;
  }

 private:
  QWidget* window_;
};

// The longest stretch of [from, to] with no paint in it.
double LongestUnpainted(Clock::time_point from, Clock::time_point to,
                        std::vector<Clock::time_point> times) {
  std::sort(times.begin(), times.end());
  Clock::duration longest{};
  Clock::time_point last = from;
  for (const auto t : times) {
    longest = std::max(longest, t - last);
    last = t;
  }
  return Ms(std::max(longest, to - last));
}

// Waits (bounded) until quorvi's client and its ports are gone and the sink is
// unconnected: quorvi closes its client once no device is open.
bool QuorviClientGone(jack_client_t* sink, jack_port_t* in) {
  const std::string pattern = std::string("^") + kClient;
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end) {
    const char** ports = jack_get_ports(sink, pattern.c_str(), nullptr, 0);
    char* uuid = jack_get_uuid_for_client_name(sink, kClient);
    const bool none = !ports && !uuid;
    jack_free(ports);
    jack_free(uuid);
    if (none && jack_port_connected(in) == 0) return true;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return false;
}

int Noop(jack_nframes_t, void*) { return 0; }

// A bare client's open, process callback, port, activate and connect; its phases after.
struct Floor {
  double total = -1, open = 0, port = 0, activate = 0, connect = 0;
};

Floor FloorConnect(Clock::time_point start) {
  Floor f;
  jack_client_t* c = jack_client_open("bench-connect-floor", JackNoStartServer, nullptr);
  if (!c) return f;
  const auto opened = Clock::now();
  jack_set_process_callback(c, Noop, nullptr);
  jack_port_t* out = jack_port_register(c, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  const auto registered = Clock::now();
  const bool active = out && jack_activate(c) == 0;
  const auto activated = Clock::now();
  const bool ok = active && jack_connect(c, jack_port_name(out), kSinkPort) == 0;
  const auto end = Clock::now();
  jack_deactivate(c);
  jack_client_close(c);
  if (ok) {
    f = {Ms(end - start), Ms(opened - start), Ms(registered - opened), Ms(activated - registered),
         Ms(end - activated)};
  }
  return f;
}

// The same on a thread of its own that is waiting already, as quorvi's worker is; the
// measurement starts when it is handed the call, on the waiting thread.
Floor FloorOnThread() {
  std::promise<Clock::time_point> go;
  Floor f;
  std::thread worker(
      [&f, started = go.get_future()]() mutable { f = FloorConnect(started.get()); });
  go.set_value(Clock::now());
  worker.join();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
  const pid_t server = argc > 2 ? static_cast<pid_t>(std::atoi(argv[2])) : 0;
  jack_client_t* sink = jack_client_open(kSink, JackNoStartServer, nullptr);
  jack_port_t* in =
      sink ? jack_port_register(sink, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0) : nullptr;
  if (!in || jack_activate(sink) != 0) {
    std::fprintf(stderr, "connect_wait: needs a JACK server\n");
    return 1;
  }
  quorvi::DesktopService service(kClient);
  QApplication app(argc, argv);
  quorvi::QtToolkit toolkit;
  quorvi::frmMain form(service.midi(), toolkit);
  QWidget* window = toolkit.Create(quorvi::frmMain::Layout(), form);
  while (!window->windowHandle() || !window->windowHandle()->isExposed())
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  auto* list = window->findChild<QListWidget*>("lstOutDevs");
  auto* connect = window->findChild<QPushButton*>("btnOpenOutputDevice");
  // The list fills on the service's worker once the window shows.
  const auto listed = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < listed && list->currentRow() < 0) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->text().startsWith(kSinkPort)) list->setCurrentRow(i);
  }
  if (list->currentRow() < 0) {
    std::fprintf(stderr, "connect_wait: the sink is not in the device list\n");
    return 1;
  }
  PaintTimes paints(window);
  app.installEventFilter(&paints);

  auto quorviConnect = [&](bool repaint, const char* name, bool stalled = false) {
    if (!QuorviClientGone(sink, in)) return false;
    service.midi().WhileWaiting(repaint ? quorvi::RepaintWhileWaiting() : quorvi::WaitHook{});
    paints.times.clear();
    paints.recording = true;
    std::thread resume;
    if (stalled) {
      kill(server, SIGSTOP);
      resume = std::thread([server] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the stall itself
        kill(server, SIGCONT);
      });
    }
    const auto start = Clock::now();
    connect->click();
    const auto end = Clock::now();
    if (resume.joinable()) resume.join();
    paints.recording = false;
    if (form.connection().CurrentHandle() == 0) return false;
    std::printf("%s %.3f %.3f %zu\n", name, Ms(end - start),
                LongestUnpainted(start, end, paints.times), paints.times.size());
    int cancel = 0;
    form.Form_Unload(cancel);  // closes the device, as at exit
    return true;
  };

  // One of each first, unmeasured: libraries, fonts and the server's first answers.
  if (!quorviConnect(true, "warm") || FloorConnect(Clock::now()).total < 0 ||
      FloorOnThread().total < 0) {
    std::fprintf(stderr, "connect_wait: the first Connect failed\n");
    return 1;
  }
  // Each round in another order: what one Connect leaves to the server falls on each.
  const auto floor = [](const char* name, const Floor& f) {
    if (f.total < 0) return false;
    std::printf("%s %.3f %.3f %.3f %.3f %.3f\n", name, f.total, f.open, f.port, f.activate,
                f.connect);
    return true;
  };
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 4; ++k) {
      bool ok = true;
      switch ((r + k) % 4) {
        case 0:
          ok = quorviConnect(true, "quorvi");
          break;
        case 1:
          ok = quorviConnect(false, "still");
          break;
        case 2:
          ok = floor("floor", FloorConnect(Clock::now()));
          break;
        default:
          ok = floor("floor_thread", FloorOnThread());
      }
      if (!ok) {
        std::fprintf(stderr, "connect_wait: round %d failed\n", r + 1);
        return 1;
      }
      std::fflush(stdout);
    }
  }
  for (int r = 0; server > 0 && r < rounds; ++r) {
    const bool first = r % 2 == 0;
    if (!quorviConnect(first, first ? "stalled_quorvi" : "stalled_still", true) ||
        !quorviConnect(!first, first ? "stalled_still" : "stalled_quorvi", true)) {
      std::fprintf(stderr, "connect_wait: stalled round %d failed\n", r + 1);
      return 1;
    }
    std::fflush(stdout);
  }
  app.removeEventFilter(&paints);
  window->close();
  QuorviClientGone(sink, in);
  jack_client_close(sink);
  return 0;
}
