// SPDX-License-Identifier: MIT
#include "midi/catalogue.h"

#include <gtest/gtest.h>

#include "support/fake_midi.h"
#include "support/fake_toolkit.h"

namespace quorvi {
namespace {

using test::Entry;

// Fills a fake list from a fake MIDI service through ListOutputDevices and checks which rows come
// out and under which ids. Each test sets the device count and the names by id, runs the fill and
// compares the entries; an id left without a name is a device that does not answer. The fake also
// logs its queries, which shows the order in which ids are asked.
struct CatalogueCase {
  const char* name;
  bool mapper;
  std::uint32_t numDevs;
  std::vector<MidiDeviceId> answering;
  std::vector<Entry> want;
};

TEST(ListOutputDevices, ListsWhatAnswersWithItsIdNotItsPosition) {
  // A device that does not answer leaves no gap: with five devices of which only 4 answers, the
  // single row stands at position 0 but carries id 4.
  const CatalogueCase cases[] = {
      {"all answer",
       true,
       3,
       {0, 1, 2},
       {{"Mapper", -1}, {"Dev 0", 0}, {"Dev 1", 1}, {"Dev 2", 2}}},
      {"nothing", false, 0, {}, {}},
      {"mapper only", true, 0, {}, {{"Mapper", -1}}},
      {"middle fails", true, 3, {0, 2}, {{"Mapper", -1}, {"Dev 0", 0}, {"Dev 2", 2}}},
      {"mapper fails", false, 2, {0, 1}, {{"Dev 0", 0}, {"Dev 1", 1}}},
      {"count larger than the answers", false, 5, {4}, {{"Dev 4", 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeMidi midi;
    midi.numDevs = c.numDevs;
    if (c.mapper) midi.names[kMidiMapper] = "Mapper";
    for (auto id : c.answering) midi.names[id] = "Dev " + std::to_string(id);
    test::FakeList list;
    ListOutputDevices(midi, list);
    EXPECT_EQ(list.entries, c.want);
    EXPECT_EQ(list.ListIndex(), -1);
    // Mapper first, then every device once, ascending.
    std::vector<std::int64_t> asked;
    for (const auto& call : midi.Calls("caps")) asked.push_back(call.arg);
    std::vector<std::int64_t> order = {-1};
    for (std::uint32_t i = 0; i < c.numDevs; ++i) order.push_back(i);
    EXPECT_EQ(asked, order);
  }
}

// A record's name ends at its first NUL, whatever the record holds after it (a short
// name written over a longer one, a driver's padding).
TEST(ListOutputDevices, ANameIsWhatComesBeforeItsFirstNul) {
  using namespace std::string_literals;
  test::FakeMidi midi;
  midi.numDevs = 4;
  // The s suffix keeps the bytes after each NUL; a plain literal would be cut before the fake got
  // it.
  midi.names = {
      {0, "Short\0onger product name"s}, {1, "\0hidden"s}, {2, "Plain"s}, {3, "A\0B\0C"s}};
  test::FakeList list;
  ListOutputDevices(midi, list);
  EXPECT_EQ(list.entries, (std::vector<Entry>{{"Short", 0}, {"", 1}, {"Plain", 2}, {"A", 3}}));
}

TEST(ListOutputDevices, RefillingReplacesEverything) {
  test::FakeMidi midi;
  midi.numDevs = 2;
  midi.names = {{0, "A much longer product name"}, {1, "Short"}};
  test::FakeList list;
  // A leftover row and selection, which the first fill has to clear.
  list.AddItem("stale");
  list.selected = 0;
  ListOutputDevices(midi, list);
  // The count stays 2, so device 0 is still asked but no longer answers.
  midi.names.erase(0);
  ListOutputDevices(midi, list);
  EXPECT_EQ(list.entries, (std::vector<Entry>{{"Short", 1}}));
  EXPECT_EQ(list.ListIndex(), -1);
}

TEST(ListOutputDevices, CountsBeyondSixteenBitsAreWalkedWithoutOverflow) {
  test::FakeMidi midi;
  midi.logCaps = false;
  midi.numDevs = 70000;
  // 32767 and 32768 straddle the signed 16-bit limit and 69999 lies past 65535, so a narrow
  // counter would wrap.
  midi.names = {{32767, "Edge"}, {32768, "Past int16"}, {69999, "Last"}};
  test::FakeList list;
  ListOutputDevices(midi, list);
  EXPECT_EQ(list.entries,
            (std::vector<Entry>{{"Edge", 32767}, {"Past int16", 32768}, {"Last", 69999}}));
}

}  // namespace
}  // namespace quorvi
