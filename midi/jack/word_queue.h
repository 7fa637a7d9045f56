// SPDX-License-Identifier: MIT
#pragma once
// The words one open JACK port has yet to send, handed from the sending thread to JACK's
// process thread; neither side ever waits for the other.
//
// Who may call what:
//  - Push: one sending thread at a time (the GUI thread); it alone writes the tail and the
//    note book-keeping.
//  - Drain: JACK's process thread alone; it alone writes the head.
//  - Empty: any thread; a snapshot (the worker asks it while a port closes).
//
// A Note On is taken only while there is room for its Note Off as well: a queue that fills
// while the server stalls refuses new notes, never the end of one it already holds.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quorvi {

class WordQueue {
 public:
  static constexpr std::size_t kSize = 1024;

  // False, and nothing queued, when the word would take room a queued note's end needs.
  bool Push(std::uint32_t word) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t room = kSize - (tail - head_.load(std::memory_order_acquire));
    const Note note = NoteOf(word);
    if (note.off && sounding_[note.key] > 0) {
      --sounding_[note.key];  // its room was kept when its Note On came
      --promised_;
    } else {
      if (room < promised_ + (note.on ? 2 : 1)) return false;
      if (note.on) {
        ++sounding_[note.key];
        ++promised_;
      }
    }
    words_[tail % kSize] = word;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Hands at most `most` words to write, oldest first, stopping at the first it refuses.
  // Returns how many it handed over.
  template <typename Write>
  std::size_t Drain(Write write, std::size_t most) {
    std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    std::size_t written = 0;
    while (head != tail && written < most && write(words_[head % kSize])) {
      ++head;
      ++written;
    }
    head_.store(head, std::memory_order_release);
    return written;
  }

  bool Empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
  }

 private:
  struct Note {
    bool on = false, off = false;
    std::size_t key = 0;  // channel and note
  };
  static Note NoteOf(std::uint32_t word) {
    const std::uint32_t kind = word & 0xF0;
    const bool silent = ((word >> 16) & 0x7F) == 0;  // a Note On at velocity 0 ends a note
    return {kind == 0x90 && !silent, kind == 0x80 || (kind == 0x90 && silent),
            (word & 0x0F) * 128 + ((word >> 8) & 0x7F)};
  }

  std::array<std::uint32_t, kSize> words_{};
  std::atomic<std::size_t> head_{0}, tail_{0};
  // The sender's own: queued Note Ons whose Note Off has not come yet, per channel and
  // note, and the room kept for those Note Offs.
  std::array<std::uint16_t, 16 * 128> sounding_{};
  std::size_t promised_ = 0;
};

}  // namespace quorvi
