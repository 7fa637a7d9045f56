// SPDX-License-Identifier: MIT
#include "midi/synth/soundfont_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace quorvi {
namespace {

// SoundFont 2 and 3 files are RIFF files of form "sfbk" holding the lists INFO, sdta
// and pdta, the last one nine tables of fixed-size records: their names and sizes.
constexpr std::pair<const char*, std::uint64_t> kTables[] = {
    {"phdr", 38}, {"pbag", 4},  {"pmod", 10}, {"pgen", 4}, {"inst", 22},
    {"ibag", 4},  {"imod", 10}, {"igen", 4},  {"shdr", 46}};

struct Chunk {
  std::string id, form;  // form: a list's type
  std::uint64_t body = 0, length = 0;
};

// The chunk headers of an open file of size bytes.
class Chunks {
 public:
  Chunks(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  // The chunk whose header is at at; false if the header or its body runs past the end.
  bool At(std::uint64_t at, Chunk& chunk) const {
    unsigned char head[12] = {};
    if (at + 8 > size_ || pread(fd_, head, sizeof head, static_cast<off_t>(at)) < 8) return false;
    chunk.id.assign(reinterpret_cast<char*>(head), 4);
    chunk.length = head[4] | head[5] << 8 | head[6] << 16 | std::uint64_t{head[7]} << 24;
    chunk.body = at + 8;
    chunk.form.assign(reinterpret_cast<char*>(head + 8), 4);
    return chunk.body + chunk.length <= size_;
  }

  // Gives each chunk of [from, to) to visit; false if one runs past the end.
  template <typename Visit>
  bool Walk(std::uint64_t from, std::uint64_t to, Visit&& visit) const {
    for (std::uint64_t at = from; at < to;) {
      Chunk chunk;
      if (!At(at, chunk) || chunk.body + chunk.length > to) return false;
      visit(chunk);
      at = chunk.body + chunk.length + (chunk.length & 1);
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

// pdta's tables in their order, each a whole number of its records.
bool TablesFit(const std::vector<std::pair<std::string, std::uint64_t>>& tables) {
  if (tables.size() < std::size(kTables)) return false;
  for (std::size_t i = 0; i < std::size(kTables); ++i)
    if (tables[i].first != kTables[i].first || tables[i].second == 0 ||
        tables[i].second % kTables[i].second != 0)
      return false;
  return true;
}

// The fault of the RIFF file riff, whole in itself, from its lists.
std::string ListsFault(const Chunks& chunks, const Chunk& riff) {
  std::vector<std::string> lists;
  std::vector<std::pair<std::string, std::uint64_t>> tables;  // pdta's, with their sizes
  bool tablesWhole = true;
  const bool whole = chunks.Walk(riff.body + 4, riff.body + riff.length, [&](const Chunk& list) {
    if (list.id != "LIST" || list.length < 4) return;
    lists.push_back(list.form);
    if (list.form == "pdta")
      tablesWhole = chunks.Walk(list.body + 4, list.body + list.length, [&](const Chunk& table) {
        tables.emplace_back(table.id, table.length);
      });
  });
  auto has = [&lists](const char* form) {
    return std::find(lists.begin(), lists.end(), form) != lists.end();
  };
  if (!whole || !tablesWhole || !has("INFO") || !has("sdta") || !has("pdta")) return "cut short";
  if (!TablesFit(tables)) return "damaged";
  return {};
}

}  // namespace

std::string SoundFontFault(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kNotASoundFont;
  struct stat info {};
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const auto size = static_cast<std::uint64_t>(regular ? info.st_size : 0);
  const Chunks chunks(fd, size);
  std::string fault;
  Chunk riff;
  if (!regular || !chunks.At(0, riff))
    fault = size >= 12 && riff.id == "RIFF" && riff.form == "sfbk" ? "cut short" : kNotASoundFont;
  else if (riff.id != "RIFF" || riff.form != "sfbk" || riff.length < 4)
    fault = kNotASoundFont;
  else
    fault = ListsFault(chunks, riff);
  close(fd);
  return fault;
}

}  // namespace quorvi
