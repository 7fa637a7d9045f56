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
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/program_end.h"
#if defined(QUORVI_HAVE_WAYLAND)
#include "app/wayland_decorations.h"
#endif
#include "midi/desktop/desktop_service.h"
#include "window/frmMain.h"
#include "window/qt/qt_toolkit.h"
#include "window/qt/repaint_while_waiting.h"

namespace {

[[noreturn]] void NoDisplay(const std::string& why) {
  std::fprintf(stderr, "quorvi: no display found (%s); start it from a desktop session\n",
               why.c_str());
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

[[noreturn]] void NoPlugin(const QString& name, const QString& available) {
  std::fprintf(stderr, "quorvi: the Qt platform plugin \"%s\" is not installed (installed: %s)\n",
               name.toLocal8Bit().constData(), available.toLocal8Bit().constData());
  std::fflush(stderr);
  std::_Exit(1);
}

// Qt's messages while the application starts, and libwayland's: held back, since a
// display that cannot be reached is reported in one line of our own; replayed once it
// started. (Qt's Wayland threads may log meanwhile.)
struct StartupMessage {
  QtMsgType type;
  std::string category;
  QString text;
  bool plain;  // libwayland's, printed as it was
};
std::mutex heldMutex;
std::vector<StartupMessage> heldMessages;
bool holding = true;

// The words between the quotes after prefix, in a message of Qt's.
QString Quoted(const QString& text, QLatin1String prefix) {
  const qsizetype from = text.indexOf(prefix);
  if (from < 0) return {};
  const qsizetype start = from + prefix.size();
  return text.mid(start, text.indexOf(QLatin1Char('"'), start) - start);
}

void HoldStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  std::unique_lock lock(heldMutex);
  if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
    // Qt "could not find" a plugin it does not have, and "could not load" one that found
    // no display.
    for (const StartupMessage& m : heldMessages) {
      const QString name =
          Quoted(m.text, QLatin1String("Could not find the Qt platform plugin \""));
      if (name.isEmpty()) continue;
      const QLatin1String list("Available platform plugins are: ");
      const qsizetype at = text.indexOf(list);
      QString available = at < 0 ? QString() : text.mid(at + list.size()).trimmed();
      if (available.endsWith(QLatin1Char('.'))) available.chop(1);
      NoPlugin(name, available);
    }
    NoDisplay(Unreachable());
  }
  heldMessages.push_back({type, context.category ? context.category : "", text, false});
  if (type == QtFatalMsg) {
    qInstallMessageHandler(nullptr);
    lock.unlock();
    qt_message_output(type, context, text);
  }
}

extern "C" void HoldWaylandMessage(const char* format, va_list args) {
  char line[1024];
  std::vsnprintf(line, sizeof line, format, args);
  std::lock_guard lock(heldMutex);
  if (holding)
    heldMessages.push_back({QtWarningMsg, {}, QString::fromLocal8Bit(line), true});
  else
    std::fputs(line, stderr);
}

// libwayland prints to stderr itself (an unset XDG_RUNTIME_DIR, for one): its messages
// join Qt's while the application starts. Only where Qt may choose Wayland.
void HoldWaylandMessages() {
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
    set(HoldWaylandMessage);
}

// Once Qt has started, its word that the display's connection broke ends the program the
// program's way; every other message goes out as Qt's own.
quorvi::ProgramEnd* programEnd = nullptr;
QtMessageHandler qtOutput = nullptr;

void WatchForBrokenDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (programEnd)
    if (const auto lost = quorvi::DisplayBroke(text.toStdString())) {
      programEnd->DisplayLost(*lost);
      return;  // this thread is ending the program already
    }
  qtOutput(type, context, text);
}

void ReplayStartupMessages() {
  qInstallMessageHandler(nullptr);
  qtOutput = qInstallMessageHandler(nullptr);  // with none installed, Qt hands back its own
  qInstallMessageHandler(WatchForBrokenDisplay);
  std::lock_guard lock(heldMutex);
  for (const StartupMessage& m : heldMessages) {
    if (m.plain)
      std::fputs(m.text.toLocal8Bit().constData(), stderr);
    else
      qtOutput(m.type, QMessageLogContext(nullptr, 0, nullptr, m.category.c_str()), m.text);
  }
  heldMessages.clear();
  holding = false;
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
  if (!HasDisplay()) NoDisplay("DISPLAY is not set");
  CatchEndSignals();
  qInstallMessageHandler(HoldStartupMessage);
  HoldWaylandMessages();
#if defined(QUORVI_HAVE_WAYLAND)
  quorvi::LeaveDecorationsToCompositor();
#endif
  // Before Qt: reaching the MIDI drivers overlaps its start.
  std::optional<quorvi::DesktopService> midi(std::in_place, "Quorvi");
  QApplication app(argc, argv);
  quorvi::QtToolkit toolkit;
  quorvi::ProgramEnd end(
      {.onGuiThread = [] { return QThread::currentThread() == qApp->thread(); },
       .toGuiThread =
           [](std::function<void()> call) {
             QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
           },
       .unload = [&toolkit] { toolkit.DisplayLost(); },
       .closeMidi = [&midi] { midi.reset(); }},
      // Beyond the GUI thread's longest wait for a MIDI server (a Connect's close and open).
      std::chrono::seconds(10));
  programEnd = &end;
  ReplayStartupMessages();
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
  quorvi::frmMain form(midi->midi(), toolkit, [](std::function<void()> call) {
    QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
  });
  toolkit.Create(quorvi::frmMain::Layout(), form);
  // Once the window is mapped: decoding the icon's sizes would hold the map back.
  QApplication::setWindowIcon(quorvi::QtToolkit::ProgramIcon());
  const int status = QApplication::exec();
  DefaultEndSignals();
  end.Finish(status);  // Unload has closed the device
}
