// SPDX-License-Identifier: MIT
// Starts a program and reports, in one line, the milliseconds from its start to its
// first top-level window being mapped, then its resident, anonymous and shared-memory
// (RssShmem: JACK's segments, for one) KiB once it has been idle for IDLE_MS.
// usage: map_wait [-t TITLE] IDLE_MS PROGRAM [ARGS...]
//   -t TITLE  count only a window of this title (Wine maps helper windows of its own)

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

// A field of /proc/PID/status in KiB, -1 when absent.
long StatusKiB(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::size_t n = std::strlen(field);
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::strtol(line.c_str() + n + 1, nullptr, 10);
  return -1;
}

bool TitleIs(Display* display, Window w, const char* title) {
  if (!title) return true;
  char* name = nullptr;
  const bool same = XFetchName(display, w, &name) && name && std::strcmp(name, title) == 0;
  if (name) XFree(name);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  const char* title = nullptr;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "-t") == 0) {
    title = argv[2];
    first = 3;
  }
  if (argc < first + 2) {
    std::fprintf(stderr, "usage: map_wait [-t TITLE] IDLE_MS PROGRAM [ARGS...]\n");
    return 2;
  }
  const int idleMs = std::atoi(argv[first]);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "map_wait: cannot open display\n");
    return 1;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[first + 1], argv + first + 1);
    _exit(127);
  }
  double mappedMs = -1;
  const auto limit = start + std::chrono::seconds(30);
  while (mappedMs < 0 && std::chrono::steady_clock::now() < limit) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && !event.xmap.override_redirect && mappedMs < 0) {
        const auto now = std::chrono::steady_clock::now();
        if (TitleIs(display, event.xmap.window, title))
          mappedMs = std::chrono::duration<double, std::milli>(now - start).count();
      }
    }
    if (mappedMs < 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
  const long rss = StatusKiB(pid, "VmRSS");
  const long anon = StatusKiB(pid, "RssAnon");
  const long shmem = StatusKiB(pid, "RssShmem");
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  XCloseDisplay(display);
  std::printf("%.2f %ld %ld %ld\n", mappedMs, rss, anon, shmem);
  return mappedMs < 0 ? 1 : 0;
}
