// SPDX-License-Identifier: MIT
// Preloaded into quorvi: the X display (Xvfb, its pid in QUORVI_KILL_DISPLAY) SIGKILLed
// inside Qt's start, when Qt asks for the answer to its question for the screens'
// monitors, and waited for until its socket refuses; Qt then reads the answer that never
// came. Once.
#include <dlfcn.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

bool Answers(const std::string& path) {
  sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return answered;
}

void KillTheDisplay() {
  const char* pid = std::getenv("QUORVI_KILL_DISPLAY");
  const char* display = std::getenv("DISPLAY");
  if (!pid || !display || !std::strchr(display, ':')) return;
  kill(std::atoi(pid), SIGKILL);
  unsetenv("QUORVI_KILL_DISPLAY");
  const std::string socket = std::string("/tmp/.X11-unix/X") + (std::strchr(display, ':') + 1);
  for (int i = 0; i < 1000 && Answers(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

struct Cookie {
  unsigned int sequence;
};

}  // namespace

extern "C" void* xcb_randr_get_monitors_reply(void* connection, Cookie cookie, void** error) {
  using Reply = void* (*)(void*, Cookie, void**);
  static const auto real =
      reinterpret_cast<Reply>(dlsym(RTLD_NEXT, "xcb_randr_get_monitors_reply"));
  KillTheDisplay();
  return real(connection, cookie, error);
}
