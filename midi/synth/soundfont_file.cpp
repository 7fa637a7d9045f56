// SPDX-License-Identifier: MIT
#include "midi/synth/soundfont_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "midi/synth/soundfont_check.h"

namespace quorvi {
namespace {

constexpr std::string_view kLoadMark = "quorvi-load:";
constexpr std::uint64_t kPiece = 1 << 20;

thread_local LoadContext* tLoad = nullptr;

// A fault of the file itself: the load fails, with this as its error.
void FileFault(const char* reason) {
  if (!tLoad) return;
  tLoad->fileFailed = true;
  if (tLoad->error.empty()) tLoad->error = reason;
}

struct FontFile {
  int fd = -1;
  std::uint64_t at = 0, size = 0;
};

void* OpenFont(const char* name) {
  std::string_view marked = name ? name : "";
  if (!marked.starts_with(kLoadMark)) return nullptr;
  const std::string path(marked.substr(kLoadMark.size()));
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    FileFault(fd < 0 ? std::strerror(errno) : kNotASoundFont);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // FluidSynth opens the file again for the samples of the presets it selects.
  if (tLoad && tLoad->opened && size != tLoad->size) {
    FileFault(size < tLoad->size ? "cut short" : "changed");
    close(fd);
    return nullptr;
  }
  if (tLoad) {
    tLoad->opened = true;
    tLoad->size = size;
  }
  return new FontFile{fd, 0, size};
}

int ReadFont(void* buf, fluid_long_long_t count, void* handle) {
  auto& file = *static_cast<FontFile*>(handle);
  if (count < 0) return FLUID_FAILED;
  auto* into = static_cast<char*>(buf);
  for (std::uint64_t done = 0, want = static_cast<std::uint64_t>(count); done < want;) {
    if (tLoad) {
      if (tLoad->during) tLoad->during(file.at + done);
      if (tLoad->abandoned.load()) return FLUID_FAILED;
    }
    const std::uint64_t piece = std::min(kPiece, want - done);
    const ssize_t got = pread(file.fd, into + done, piece, static_cast<off_t>(file.at + done));
    if (got <= 0) {
      FileFault(got < 0 ? std::strerror(errno) : "cut short");
      return FLUID_FAILED;
    }
    done += static_cast<std::uint64_t>(got);
  }
  file.at += static_cast<std::uint64_t>(count);
  return FLUID_OK;
}

int SeekFont(void* handle, fluid_long_long_t offset, int origin) {
  auto& file = *static_cast<FontFile*>(handle);
  const fluid_long_long_t base = origin == SEEK_SET   ? 0
                                 : origin == SEEK_CUR ? static_cast<fluid_long_long_t>(file.at)
                                 : origin == SEEK_END ? static_cast<fluid_long_long_t>(file.size)
                                                      : -1;
  if (base < 0 || base + offset < 0 || static_cast<std::uint64_t>(base + offset) > file.size)
    return FLUID_FAILED;
  file.at = static_cast<std::uint64_t>(base + offset);
  return FLUID_OK;
}

fluid_long_long_t TellFont(void* handle) {
  return static_cast<fluid_long_long_t>(static_cast<FontFile*>(handle)->at);
}

int CloseFont(void* handle) {
  auto* file = static_cast<FontFile*>(handle);
  close(file->fd);
  delete file;
  return FLUID_OK;
}

}  // namespace

LoadOnThisThread::LoadOnThisThread(LoadContext& load) { tLoad = &load; }
LoadOnThisThread::~LoadOnThisThread() { tLoad = nullptr; }
LoadContext* CurrentLoad() { return tLoad; }

std::string MarkedFontName(const std::string& path) { return std::string(kLoadMark) + path; }

void UseOurFileCalls(const FluidLibrary& fluid, fluid_sfloader_t* loader) {
  fluid.fluid_sfloader_set_callbacks(loader, OpenFont, ReadFont, SeekFont, TellFont, CloseFont);
}

}  // namespace quorvi
