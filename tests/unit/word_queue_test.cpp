// SPDX-License-Identifier: MIT
#include "midi/jack/word_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace quorvi {
namespace {

constexpr std::uint32_t On(std::uint32_t note, std::uint32_t channel = 0) {
  return 0x7F0090 | channel | note << 8;
}
constexpr std::uint32_t Off(std::uint32_t note, std::uint32_t channel = 0) {
  return 0x7F0080 | channel | note << 8;
}
constexpr std::uint32_t kControl = 0x0040B0;  // no note: takes a place, promises nothing

std::vector<std::uint32_t> DrainAll(WordQueue& queue) {
  std::vector<std::uint32_t> out;
  while (queue.Drain([&](std::uint32_t w) { return out.push_back(w), true; }, 16) > 0) {
  }
  return out;
}

TEST(WordQueue, FillsToItsSizeKeepsOrderAcrossTheWrapAndDrainsABoundedNumberEachTime) {
  WordQueue queue;
  EXPECT_TRUE(queue.Empty());
  std::uint32_t next = 0, expected = 0;
  for (int round = 0; round < 3; ++round) {  // three times round the ring
    while (queue.Push(kControl | (next & 0x7F) << 16)) ++next;
    EXPECT_EQ(next - expected, WordQueue::kSize) << "round " << round;
    std::size_t handed = 0;
    while (!queue.Empty()) {
      const std::size_t n = queue.Drain(
          [&](std::uint32_t w) {
            EXPECT_EQ(w, kControl | (expected++ & 0x7F) << 16);
            return true;
          },
          16);
      EXPECT_EQ(n, 16u);
      handed += n;
    }
    EXPECT_EQ(handed, WordQueue::kSize);
  }
}

TEST(WordQueue, ARefusedWriteStaysForTheNextDrain) {
  WordQueue queue;
  for (std::uint32_t n = 0; n < 5; ++n) ASSERT_TRUE(queue.Push(On(n)));
  int room = 2;
  EXPECT_EQ(queue.Drain([&](std::uint32_t) { return room-- > 0; }, 16), 2u);
  EXPECT_EQ(DrainAll(queue), (std::vector<std::uint32_t>{On(2), On(3), On(4)}));
}

// A key held while a burst fills the queue, as when the server stalls: the held key's
// Note Off still gets in, and no Note On goes out without its Note Off.
TEST(WordQueue, AFullQueueNeverHoldsANoteItCannotEnd) {
  WordQueue queue;
  std::vector<std::uint32_t> taken;
  auto push = [&](std::uint32_t w) { return queue.Push(w) ? (taken.push_back(w), true) : false; };
  ASSERT_TRUE(push(On(3)));
  ASSERT_TRUE(push(On(7, 15)));
  int refused = 0;
  for (int i = 0; i < 2000; ++i) {
    refused += !push(On(5));
    refused += !push(Off(5));
    refused += !push(kControl);
  }
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(push(Off(3)));
  EXPECT_TRUE(push(0x000790 | 15));  // Note On at velocity 0 ends a note too
  EXPECT_FALSE(push(Off(9))) << "a Note Off for no queued note is only a word";

  const auto sent = DrainAll(queue);
  EXPECT_EQ(sent, taken);
  const auto count = [&](std::uint32_t w) { return std::count(sent.begin(), sent.end(), w); };
  EXPECT_EQ(count(On(3)), 1);
  EXPECT_EQ(count(Off(3)), 1);
  EXPECT_EQ(count(On(7, 15)), 1);
  EXPECT_EQ(count(0x00079F), 1);  // its end at velocity 0
  EXPECT_GT(count(On(5)), 0);
  EXPECT_EQ(count(On(5)), count(Off(5))) << "a key-5 note left without its end";
}

// The promise at its edge: a queue filled to leave 0, 1 or 2 slots beyond the room kept for
// the held notes' ends. A Note On needs two (its own and its Note Off's), any other word
// one; the end of a held note needs none. Then every held note still ends, in order.
TEST(WordQueue, TheNotePromiseHoldsAtZeroOneAndTwoFreeSlots) {
  constexpr std::uint32_t kStrayOff = Off(99);
  constexpr std::uint32_t kSilentOn = 0x000090 | 99 << 8;  // velocity 0: a Note Off too
  constexpr std::uint32_t kSilentEleven = 0x000090 | 11 << 8;
  // What the table's words do to the held notes 10, 11 and 12, written out: the one each
  // ends, and the end of the note it starts.
  const auto ends = [](std::uint32_t w) -> std::uint32_t {
    return w == Off(10) ? 10 : w == kSilentEleven ? 11 : 0;
  };
  const auto endOf = [](std::uint32_t w) -> std::uint32_t {
    return w == On(1) ? Off(1) : w == On(10) ? Off(10) : 0;
  };
  struct Case {
    std::size_t held, free;
    std::uint32_t word;
    bool taken;
  };
  const Case cases[] = {
      {0, 0, On(1), false},     {0, 0, kStrayOff, false}, {0, 0, kControl, false},
      {0, 1, On(1), false},     {0, 1, kStrayOff, true},  {0, 1, kSilentOn, true},
      {0, 1, kControl, true},   {0, 2, On(1), true},      {3, 0, On(1), false},
      {3, 0, kStrayOff, false}, {3, 0, kSilentOn, false}, {3, 0, Off(10), true},
      {3, 1, On(1), false},     {3, 1, kStrayOff, true},  {3, 1, kControl, true},
      {3, 2, On(1), true},      {3, 2, On(10), true},     {3, 0, kSilentEleven, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "held " << c.held << ", free " << c.free << ", word " << std::hex << c.word);
    WordQueue queue;
    std::vector<std::uint32_t> taken;
    auto push = [&](std::uint32_t w) { return queue.Push(w) ? (taken.push_back(w), true) : false; };
    for (std::uint32_t n = 0; n < c.held; ++n) ASSERT_TRUE(push(On(10 + n)));
    // queued = held + controls; free = size - queued - held
    for (std::size_t i = 0; i < WordQueue::kSize - 2 * c.held - c.free; ++i)
      ASSERT_TRUE(push(kControl)) << i;
    EXPECT_EQ(push(c.word), c.taken);
    for (std::uint32_t n = 0; n < c.held; ++n)
      if (!c.taken || ends(c.word) != 10 + n) {
        EXPECT_TRUE(push(Off(10 + n))) << n;
      }
    if (c.taken && endOf(c.word)) {
      EXPECT_TRUE(push(endOf(c.word))) << "the new note's end";
    }
    EXPECT_EQ(DrainAll(queue), taken);
  }
}

// The sender, the process thread and the worker at once, as they run: every word
// arrives once, in order; Empty is only ever a snapshot.
TEST(WordQueue, OneSenderOneDrainerAndAnyoneAskingEmpty) {
  WordQueue queue;
  constexpr std::uint32_t kWords = 200000;
  std::atomic<bool> done{false};
  std::thread sender([&] {
    for (std::uint32_t i = 0; i < kWords;)
      if (queue.Push(kControl | (i & 0xFFFF) << 8)) ++i;
  });
  std::thread asker([&] {
    while (!done.load()) (void)queue.Empty();
  });
  std::uint32_t received = 0;
  bool inOrder = true;
  while (received < kWords)
    queue.Drain(
        [&](std::uint32_t w) {
          inOrder = inOrder && w == (kControl | (received & 0xFFFF) << 8);
          return ++received, true;
        },
        16);
  done = true;
  sender.join();
  asker.join();
  EXPECT_TRUE(inOrder);
  EXPECT_TRUE(queue.Empty());
}

}  // namespace
}  // namespace quorvi
