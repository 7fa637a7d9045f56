// SPDX-License-Identifier: MIT
#pragma once
// Ends the process with a given status when what follows the event loop takes too long.
// The window and the device are closed by then; a toolkit's own teardown that waits for
// ever (Qt's Wayland plugin can) must not keep the process alive.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace quorvi {

class TeardownBound {
 public:
  TeardownBound() = default;
  TeardownBound(const TeardownBound&) = delete;
  TeardownBound& operator=(const TeardownBound&) = delete;
  // Disarms: the teardown ended in time.
  ~TeardownBound() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    if (watch_.joinable()) watch_.join();
  }

  // From now on, the process ends with status once bound has passed.
  void Arm(int status, std::chrono::milliseconds bound) {
    watch_ = std::thread([this, status, bound] {
      std::unique_lock lock(mutex_);
      if (!ended_.wait_for(lock, bound, [this] { return done_; })) std::_Exit(status);
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread watch_;
};

}  // namespace quorvi
