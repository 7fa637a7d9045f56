// SPDX-License-Identifier: MIT
// quorvi: the keyboard window on Qt; MIDI out through our own JACK output, RtMidi (ALSA,
// CoreMIDI) and the built-in synthesizer.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/display_watch.h"
#include "app/program_end.h"
#include "app/startup_messages.h"
#if defined(QUORVI_HAVE_WAYLAND)
#include "app/wayland_decorations.h"
#endif
#include "midi/desktop/desktop_service.h"
#include "window/frmMain.h"
#include "window/qt/qt_toolkit.h"
#include "window/qt/repaint_while_waiting.h"

namespace {

[[noreturn]] void EndWith(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

// Qt aborts when it finds no display; say so plainly instead.
bool HasDisplay() {
#if defined(__linux__)
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
#else
  return true;
#endif
}

// The display the platform plugin could not reach, in the words of the environment.
std::string Unreachable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value && *value)
      return std::string("cannot connect to ") + name + "=" + value;
  return "DISPLAY is not set";
}

// Every message of Qt's and libwayland's goes through here, from the start to the end;
// once Qt runs, its word that the display broke ends the program the program's way.
quorvi::StartupMessages* messages = nullptr;
quorvi::ProgramEnd* programEnd = nullptr;

void OnDisplayLost(const quorvi::BrokenDisplay& lost) {
  if (programEnd) {
    programEnd->DisplayLost(lost);
    return;  // this thread is ending the program already
  }
  EndWith(quorvi::DisplayLostLine(lost, false));
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  const auto outcome = messages->FromQt({.type = type,
                                         .category = context.category ? context.category : "",
                                         .text = text.toStdString(),
                                         .fatal = type == QtFatalMsg});
  if (outcome.endLine) EndWith(*outcome.endLine);
  if (outcome.lost) OnDisplayLost(*outcome.lost);
  if (outcome.fatal) {
    qInstallMessageHandler(nullptr);
    qt_message_output(type, context, text);
  }
}

extern "C" void OnWaylandMessage(const char* format, va_list args) {
  char line[1024];
  std::vsnprintf(line, sizeof line, format, args);
  messages->FromWayland(line);
}

// libwayland prints to stderr itself (an unset XDG_RUNTIME_DIR, for one): its messages
// join Qt's. Only where Qt may choose Wayland.
void RouteWaylandMessages() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if (!(platform && std::strstr(platform, "wayland")) && !(wayland && *wayland) &&
      !(session && std::strcmp(session, "wayland") == 0))
    return;
  void* library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);  // kept: Qt's too
  using SetHandler = void (*)(void (*)(const char*, va_list));
  if (auto set = library ? reinterpret_cast<SetHandler>(dlsym(library, "wl_log_set_handler_client"))
                         : nullptr)
    set(OnWaylandMessage);
}

// Qt's own output, as it would print without a handler of ours.
QtMessageHandler QtOwnOutput() {
  qInstallMessageHandler(nullptr);
  const QtMessageHandler own =
      qInstallMessageHandler(nullptr);  // with none installed, Qt hands back its own
  qInstallMessageHandler(OnQtMessage);
  return own;
}

// Runs call on the GUI thread once it next takes events; from any thread.
void ToGuiThread(std::function<void()> call) {
  QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
}

// A file the program opens must never become its stdin, stdout or stderr (the signal
// pipe read a library's output as signals): closed ones are opened on /dev/null.
void OpenStandardFiles() {
  int fd = -1;
  do fd = open("/dev/null", O_RDWR);
  while (fd >= 0 && fd <= 2);
  if (fd > 2) close(fd);
}

// SIGTERM (a desktop's logout), SIGINT and SIGHUP close the window as its user
// would, so that the device is closed; the handler only writes to a pipe.
int signalPipe[2] = {-1, -1};

extern "C" void OnEndSignal(int signo) {
  const int saved = errno;
  const char byte = static_cast<char>(signo);
  [[maybe_unused]] const auto written = write(signalPipe[1], &byte, 1);
  errno = saved;
}

void CatchEndSignals() {
  if (pipe(signalPipe) != 0) return;
  for (const int fd : signalPipe) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, O_NONBLOCK);  // a handler never blocks, the drain never waits
  }
  struct sigaction action = {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signo : {SIGTERM, SIGINT, SIGHUP}) sigaction(signo, &action, nullptr);
}

// Once the loop has ended nothing reads the pipe: a signal ends the program again.
void DefaultEndSignals() {
  for (const int signo : {SIGTERM, SIGINT, SIGHUP}) std::signal(signo, SIG_DFL);
}

}  // namespace

int main(int argc, char** argv) {
  OpenStandardFiles();
  if (const auto answer = quorvi::CommandLineAnswer(
          argc, argv,
          "Qt's own options, such as -platform NAME, are honoured; others are ignored.\n")) {
    std::fputs(answer->c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (!HasDisplay()) EndWith(quorvi::NoDisplayLine("DISPLAY is not set"));
  CatchEndSignals();
  QtMessageHandler qtOutput = nullptr;
  quorvi::StartupMessages startup(
      {.qt =
           [&qtOutput](const quorvi::StartupMessages::Message& m) {
             qtOutput(static_cast<QtMsgType>(m.type),
                      QMessageLogContext(nullptr, 0, nullptr, m.category.c_str()),
                      QString::fromStdString(m.text));
           },
       .plain = [](const std::string& line) { std::fputs(line.c_str(), stderr); }},
      Unreachable);
  messages = &startup;
  qInstallMessageHandler(OnQtMessage);
  RouteWaylandMessages();
  quorvi::CatchXlibConnectionLoss([] { OnDisplayLost({"DISPLAY", ""}); });
#if defined(QUORVI_HAVE_WAYLAND)
  quorvi::LeaveDecorationsToCompositor();
#endif
  // Before Qt: reaching the MIDI drivers overlaps its start.
  std::optional<quorvi::DesktopService> midi(std::in_place, "Quorvi");
  std::optional<quorvi::CrashWithDisplayGone> crashWithDisplayGone(
      std::in_place, quorvi::DisplayLostLine({"DISPLAY", ""}, false));
  QApplication app(argc, argv);
  crashWithDisplayGone.reset();
  quorvi::QtToolkit toolkit;
  quorvi::ProgramEnd end({.onGuiThread = [] { return QThread::currentThread() == qApp->thread(); },
                          .toGuiThread = ToGuiThread,
                          .unload = [&toolkit] { toolkit.DisplayLost(); },
                          .closeMidi = [&midi] { midi.reset(); }},
                         // Beyond the GUI thread's longest wait for a MIDI server (a Connect's
                         // close and open).
                         std::chrono::seconds(10));
  programEnd = &end;
  // The program ends as soon as Unload has accepted the close, the window still up: Qt
  // 6.4.2's Wayland plugin frees a window's frame callback on this thread while its frame
  // thread may be handing in the same callback, and locks the window's mutex there as the
  // window is freed. Hiding or destroying the window would run into that.
  toolkit.WhenUnloaded([&end] {
    DefaultEndSignals();
    end.Finish(0);
  });
  qtOutput = QtOwnOutput();
  QApplication::setApplicationName("Quorvi");
  QGuiApplication::setDesktopFileName("org.quorvi.Quorvi");
  // Every wait of the MIDI service on this thread repaints the window meanwhile.
  midi->midi().WhileWaiting(quorvi::RepaintWhileWaiting());
  std::unique_ptr<QSocketNotifier> ending;
  if (signalPipe[0] >= 0) {
    ending = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(ending.get(), &QSocketNotifier::activated, [&toolkit] {
      char drained[16];
      while (read(signalPipe[0], drained, sizeof drained) > 0) {
      }
      toolkit.Close();
    });
  }
  // A failure that comes after a Connect (a soundfont's load) is told on the GUI thread.
  quorvi::frmMain form(midi->midi(), toolkit, ToGuiThread);
  toolkit.Create(quorvi::frmMain::Layout(), form);
  // Once the window is mapped: decoding the icon's sizes would hold the map back.
  QApplication::setWindowIcon(quorvi::QtToolkit::ProgramIcon());
  // Held until the window is up: a display lost meanwhile is told in one line.
  startup.Started(quorvi::X11ConnectionBroken());
  const int status = QApplication::exec();
  DefaultEndSignals();
  end.Finish(status);  // Unload has closed the device
}
