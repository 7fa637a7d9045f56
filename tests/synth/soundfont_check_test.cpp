// SPDX-License-Identifier: MIT
// The soundfont check a Connect makes from the chunk headers alone.

#include "midi/synth/soundfont_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "synth/tiny_soundfont.h"

namespace quorvi {
namespace {

using test::sf2::Chunk;
using test::sf2::List;

// A soundfont from its three lists; pdta from its nine tables.
std::string Riff(const std::string& lists) { return Chunk("RIFF", "sfbk" + lists); }
// The tables are numbered 0 to 8, so the default 99 leaves none out, while 4 drops inst. Each size
// is a whole number of that table's records, such as two of 38 bytes for phdr; pmodSize 12 breaks
// this for pmod's 10-byte records.
std::string Pdta(std::size_t leave = 99, std::size_t pmodSize = 10) {
  const std::pair<const char*, std::size_t> tables[] = {
      {"phdr", 2 * 38}, {"pbag", 8},  {"pmod", pmodSize}, {"pgen", 8},     {"inst", 2 * 22},
      {"ibag", 8},      {"imod", 10}, {"igen", 12},       {"shdr", 2 * 46}};
  std::string body;
  for (std::size_t i = 0; i < std::size(tables); ++i)
    if (i != leave) body += Chunk(tables[i].first, std::string(tables[i].second, '\0'));
  return List("pdta", body);
}
const std::string kInfo = List("INFO", Chunk("ifil", std::string(4, '\0')));
const std::string kSdta = List("sdta", Chunk("smpl", std::string(200, '\0')));

TEST(SoundFontCheck, FindsEachFaultFromTheChunkHeaders) {
  // This comes to 608 bytes: 12 of RIFF header and form, 24 of INFO, 220 of sdta and 352 of pdta.
  const std::string whole = Riff(kInfo + kSdta + Pdta());
  std::string longer = whole;
  // The low byte of the size goes from 88 to 90 without a carry, so the RIFF chunk claims 602
  // bytes. With "xx" appended the file is that long, but the two extra bytes cannot hold an 8-byte
  // chunk header.
  longer[4] = static_cast<char>(longer[4] + 2);  // the RIFF chunk says 2 bytes more
  struct Case {
    const char* name;
    std::string bytes;
    const char* fault;
  };
  // An empty fault means the file passes. A missing list counts as cut short, but a missing pdta
  // table as damaged. The halfway cut keeps 304 bytes and so ends inside phdr.
  const Case cases[] = {
      {"whole", whole, ""},
      {"the test suite's tiny soundfont", test::TinySoundFont(), ""},
      {"an odd-sized chunk and its pad byte",
       Riff(List("INFO", Chunk("INAM", "odd")) + std::string(1, '\0') + kSdta + Pdta()), ""},
      {"lists in another order", Riff(Pdta() + kInfo + kSdta), ""},
      {"empty", "", kNotASoundFont},
      {"text", "not a soundfont at all", kNotASoundFont},
      {"another RIFF form", Chunk("RIFF", "WAVE" + kInfo), kNotASoundFont},
      {"RIFF too short for its form", Chunk("RIFF", "sf"), kNotASoundFont},
      {"the header alone", whole.substr(0, 12), "cut short"},
      {"cut halfway", whole.substr(0, whole.size() / 2), "cut short"},
      {"cut by one byte", whole.substr(0, whole.size() - 1), "cut short"},
      {"a chunk past its list's end", longer + "xx", "cut short"},
      {"no INFO", Riff(kSdta + Pdta()), "cut short"},
      {"no sdta", Riff(kInfo + Pdta()), "cut short"},
      {"no pdta", Riff(kInfo + kSdta), "cut short"},
      {"a table's size no whole number of records", Riff(kInfo + kSdta + Pdta(99, 12)), "damaged"},
      {"an empty table", Riff(kInfo + kSdta + Pdta(99, 0)), "damaged"},
      {"a table missing", Riff(kInfo + kSdta + Pdta(4)), "damaged"},
  };
  std::string dir = "/tmp/quorvi-check-XXXXXX";
  // mkdtemp writes the directory's real name over the X's, so dir must be a writable string.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/font.sf2";
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the check reads them.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(SoundFontFault(path), c.fault);
  }
  // Not a regular file: never read, and a FIFO never waited for.
  ASSERT_EQ(mkfifo((dir + "/fifo.sf2").c_str(), 0600), 0);
  EXPECT_EQ(SoundFontFault(dir + "/fifo.sf2"), kNotASoundFont);
  EXPECT_EQ(SoundFontFault(dir), kNotASoundFont);
  EXPECT_EQ(SoundFontFault(dir + "/missing.sf2"), kNotASoundFont);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorvi
