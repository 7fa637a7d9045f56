// SPDX-License-Identifier: MIT
#include "midi/synth/soundfont_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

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

// FluidSynth reads a soundfont's headers a few bytes at a time, tens of thousands of
// reads: short reads are served from a window read ahead.
constexpr std::uint64_t kWindow = 64 << 10;

struct FontFile {
  int fd = -1;
  std::uint64_t at = 0, size = 0;
  std::vector<char> window;
  std::uint64_t windowAt = 0;  // the file offset of window[0]
};

// Whether the load goes on: before each read and each further piece of a long one, told
// to the load; a closed device's load stops there.
bool GoOn(std::uint64_t offset) {
  if (!tLoad) return true;
  if (tLoad->during) tLoad->during(offset);
  return !tLoad->abandoned.load();
}

// Reads count bytes at offset into into, in pieces, the first one already told; how many
// it got before the file's end, or -1 on a read error or a stopped load.
std::int64_t ReadPieces(const FontFile& file, char* into, std::uint64_t offset,
                        std::uint64_t count) {
  std::uint64_t done = 0;
  while (done < count) {
    if (done > 0 && !GoOn(offset + done)) return -1;
    const std::uint64_t piece = std::min(kPiece, count - done);
    const ssize_t got = pread(file.fd, into + done, piece, static_cast<off_t>(offset + done));
    if (got < 0) {
      FileFault(std::strerror(errno));
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::uint64_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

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
  return new FontFile{fd, 0, size, {}, 0};
}

int ReadFont(void* buf, fluid_long_long_t count, void* handle) {
  auto& file = *static_cast<FontFile*>(handle);
  if (count < 0 || !GoOn(file.at)) return FLUID_FAILED;
  const auto want = static_cast<std::uint64_t>(count);
  if (want == 0) return FLUID_OK;
  auto* into = static_cast<char*>(buf);
  std::uint64_t got = 0;
  if (want < kWindow) {
    if (file.at < file.windowAt || file.at + want > file.windowAt + file.window.size()) {
      file.window.resize(static_cast<std::size_t>(std::min(kWindow, file.size - file.at)));
      const std::int64_t read = ReadPieces(file, file.window.data(), file.at, file.window.size());
      file.window.resize(read < 0 ? 0 : static_cast<std::size_t>(read));
      file.windowAt = file.at;
      if (read < 0) return FLUID_FAILED;
    }
    got = std::min(want, file.windowAt + file.window.size() - file.at);
    std::memcpy(into, file.window.data() + (file.at - file.windowAt), got);
  } else {
    const std::int64_t read = ReadPieces(file, into, file.at, want);
    if (read < 0) return FLUID_FAILED;
    got = static_cast<std::uint64_t>(read);
  }
  if (got < want) {
    FileFault("cut short");
    return FLUID_FAILED;
  }
  file.at += want;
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
  // A jump to a place of its own (a preset's samples) is read afresh; skips within the
  // headers keep the window.
  if (origin == SEEK_SET) file.window.clear();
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
