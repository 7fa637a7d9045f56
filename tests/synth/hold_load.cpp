// SPDX-License-Identifier: MIT
// Preloaded into the real program by the end-to-end tier: holds the built-in synthesizer's
// soundfont load at its first read, on the load's own thread, until the test says how it
// goes on. $QUORVI_HOLD_DIR/reached appears once the load is held; the test then writes
// one byte into the FIFO $QUORVI_HOLD_DIR/gate: 'f' makes this and every later read of
// the soundfont find its end (a file cut short), anything else lets the load go on.
// With $QUORVI_HOLD_READING=N the load is held at the first read of its Nth reading of
// the file instead (each reading starts at its offset 0; FluidSynth reads the file again
// for the samples of the presets it selects).

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<bool> held{false};
std::atomic<bool> cut{false};

bool OnTheLoadsThread() {
  char name[16] = {};
  prctl(PR_GET_NAME, name, 0, 0, 0);
  return std::strcmp(name, "quorvi load") == 0;
}

// Whether this read, on the load's thread, is to find the end of the file.
bool Hold(off_t offset) {
  const char* dir = std::getenv("QUORVI_HOLD_DIR");
  if (!dir || !OnTheLoadsThread()) return false;
  thread_local int readings = 0;
  if (offset == 0) ++readings;
  const char* reading = std::getenv("QUORVI_HOLD_READING");
  if (!held.load() && readings < (reading ? std::atoi(reading) : 1)) return false;
  if (!held.exchange(true)) {
    const std::string reached = std::string(dir) + "/reached";
    close(open(reached.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const int gate = open((std::string(dir) + "/gate").c_str(), O_RDONLY | O_CLOEXEC);
    char how = 0;
    if (gate >= 0) {
      if (read(gate, &how, 1) != 1) how = 0;
      close(gate);
    }
    if (how == 'f') cut = true;
  }
  return cut.load();
}

using Pread = ssize_t (*)(int, void*, size_t, off_t);

}  // namespace

extern "C" {

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  static const auto real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
  if (Hold(offset)) return 0;
  return real(fd, buf, count, offset);
}

ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  static const auto real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread64"));
  if (Hold(offset)) return 0;
  return real(fd, buf, count, offset);
}
}
