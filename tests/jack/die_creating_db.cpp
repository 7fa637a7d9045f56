// SPDX-License-Identifier: MIT
// Preloaded into a JACK client: the client is SIGKILLed right after it has created the
// first region file of libjack's metadata database (/dev/shm/jack_db-UID/__db.001), that
// is while it creates the database, as a client killed or crashed at that moment would.
#include <dlfcn.h>
#include <fcntl.h>

#include <csignal>
#include <cstdarg>
#include <cstring>

extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = static_cast<mode_t>(va_arg(args, int));
  va_end(args);
  using Open = int (*)(const char*, int, ...);
  static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
  const int fd = real(path, flags, mode);
  if ((flags & O_CREAT) && std::strstr(path, "/jack_db-") && std::strstr(path, "/__db.001"))
    std::raise(SIGKILL);
  return fd;
}
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));
