// SPDX-License-Identifier: MIT
#include "app/display_watch.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QGuiApplication>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace quorvi {
namespace {

void (*xlibLost)() = nullptr;

extern "C" int OnXlibConnectionLoss(void*) {
  xlibLost();
  return 0;
}

bool SetXlibHandler(int flags) {
  void* library = dlopen("libX11.so.6", flags);  // kept: Qt's xcb plugin uses it
  using Handler = int (*)(void*);
  using Set = Handler (*)(Handler);
  auto set = library ? reinterpret_cast<Set>(dlsym(library, "XSetIOErrorHandler")) : nullptr;
  if (set) set(OnXlibConnectionLoss);
  return set != nullptr;
}

// What the crash handler needs, made before it may run.
struct Crash {
  char line[512];
  std::size_t length = 0;
  sockaddr_un paths[2] = {};  // the display's socket, as a file and in the abstract space
  socklen_t sizes[2] = {};
  int count = 0;
  struct sigaction before = {};
} crash;

bool DisplayAnswers() {
  for (int i = 0; i < crash.count; ++i) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    const bool answered =
        connect(fd, reinterpret_cast<const sockaddr*>(&crash.paths[i]), crash.sizes[i]) == 0;
    close(fd);
    if (answered) return true;
  }
  return crash.count == 0;  // a display reached over the network: not probed
}

extern "C" void OnCrash(int) {
  if (!DisplayAnswers()) {
    [[maybe_unused]] const auto written = write(STDERR_FILENO, crash.line, crash.length);
    _exit(1);
  }
  sigaction(SIGSEGV, &crash.before, nullptr);  // the crash again, as it was
}

}  // namespace

void CatchXlibConnectionLoss(void (*lost)()) {
  xlibLost = lost;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  const bool surely =
      platform && *platform
          ? std::strstr(platform, "xcb") != nullptr
          : !(wayland && *wayland) && !(session && std::strcmp(session, "wayland") == 0);
  if (x11 && *x11 && surely) SetXlibHandler(RTLD_LAZY | RTLD_LOCAL);
}

CrashWithDisplayGone::CrashWithDisplayGone(const std::string& line) {
  crash.length = std::min(line.size(), sizeof crash.line);
  std::memcpy(crash.line, line.data(), crash.length);
  crash.count = 0;
  // ":N", ":N.S" and "unix:N" name a local display N.
  const char* display = std::getenv("DISPLAY");
  const char* colon = display ? std::strrchr(display, ':') : nullptr;
  if (colon && (colon == display || std::strncmp(display, "unix:", 5) == 0)) {
    const std::string number(colon + 1, std::strcspn(colon + 1, "."));
    const std::string path = "/tmp/.X11-unix/X" + number;
    for (const bool abstract : {false, true}) {
      sockaddr_un& a = crash.paths[crash.count];
      a.sun_family = AF_UNIX;
      const std::size_t at = abstract ? 1 : 0;
      if (path.size() + at >= sizeof a.sun_path) break;
      std::memcpy(a.sun_path + at, path.data(), path.size());
      crash.sizes[crash.count] = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at +
                                                        path.size() + (abstract ? 0 : 1));
      ++crash.count;
    }
  }
  struct sigaction action = {};
  action.sa_handler = OnCrash;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &crash.before);
}

CrashWithDisplayGone::~CrashWithDisplayGone() { sigaction(SIGSEGV, &crash.before, nullptr); }

std::function<bool()> X11ConnectionBroken() {
  const auto never = [] { return false; };
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11) return never;
  // Qt's xcb plugin has loaded libX11: once Qt runs, its end for a broken connection is
  // the program's on any platform choice.
  SetXlibHandler(RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  xcb_connection_t* connection = x11->connection();
  void* xcb = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  using HasError = int (*)(xcb_connection_t*);
  auto hasError =
      xcb ? reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error")) : nullptr;
  if (!connection || !hasError) return never;
  return [connection, hasError] { return hasError(connection) != 0; };
}

}  // namespace quorvi
