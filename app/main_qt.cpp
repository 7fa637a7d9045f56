// SPDX-License-Identifier: MIT
// quorvi: the keyboard window on Qt; MIDI out through our own JACK output, RtMidi (ALSA,
// CoreMIDI) and the built-in synthesizer.

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "midi/desktop/desktop_service.h"
#include "window/frmMain.h"
#include "window/qt/qt_toolkit.h"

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

// Qt's messages while the application starts: held back, since a display that
// cannot be reached is reported in one line of our own; replayed once it started.
struct StartupMessage {
  QtMsgType type;
  std::string category;
  QString text;
};
std::vector<StartupMessage> heldMessages;

void HoldStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin")))
    NoDisplay(Unreachable());
  heldMessages.push_back({type, context.category ? context.category : "", text});
  if (type == QtFatalMsg) {
    qInstallMessageHandler(nullptr);
    qt_message_output(type, context, text);
  }
}

void ReplayStartupMessages() {
  qInstallMessageHandler(nullptr);
  for (const StartupMessage& m : heldMessages)
    qt_message_output(m.type, QMessageLogContext(nullptr, 0, nullptr, m.category.c_str()), m.text);
  heldMessages.clear();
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

}  // namespace

int main(int argc, char** argv) {
  if (const auto answer = quorvi::CommandLineAnswer(
          argc, argv,
          "Qt's own options, such as -platform NAME, are honoured; others are ignored.\n")) {
    std::fputs(answer->c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (!HasDisplay()) NoDisplay("DISPLAY is not set");
  CatchEndSignals();
  qInstallMessageHandler(HoldStartupMessage);
  // Before Qt: reaching the MIDI drivers overlaps its start.
  quorvi::DesktopService midi("Quorvi");
  QApplication app(argc, argv);
  ReplayStartupMessages();
  QApplication::setApplicationName("Quorvi");
  QGuiApplication::setDesktopFileName("org.quorvi.Quorvi");
  quorvi::QtToolkit toolkit;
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
  quorvi::frmMain form(midi.midi(), toolkit);
  toolkit.Create(quorvi::frmMain::Layout(), form);
  // Once the window is mapped: decoding the icon's sizes would hold the map back.
  QApplication::setWindowIcon(quorvi::QtToolkit::ProgramIcon());
  return QApplication::exec();
}
