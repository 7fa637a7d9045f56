// SPDX-License-Identifier: MIT
#pragma once
// A thread of its own for calls into a server that may hang: the caller waits for a
// call at most a bound, and gives up on it without ever being blocked by it later.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "midi/wait_hook.h"

namespace quorvi {

class BoundedWorker {
 public:
  BoundedWorker();
  // Lets queued calls finish. It gives up only on a call that has run longer than the
  // bound (hung: the process may end while it runs, never in the middle of a call that
  // still answers, such as libjack's creating its database); the worker then goes on
  // alone and frees its state when (if ever) the call returns, and the hung-at-end line
  // goes to stderr.
  ~BoundedWorker();
  BoundedWorker(const BoundedWorker&) = delete;
  BoundedWorker& operator=(const BoundedWorker&) = delete;

  void SetBound(std::chrono::milliseconds bound) { bound_ = bound; }
  // What stderr is told when the destructor gives up on a hung call: why it did not wait.
  void SetHungAtEndLine(std::string line) { hungAtEndLine_ = std::move(line); }

  // While a Run of this worker waits on the thread that calls this, hook runs there every
  // interval (never inside any hook; the time it takes counts against the bound): the
  // window repaints while a server answers. The hook must not wait for any worker. An
  // empty hook takes it away. A backend gives it the hook its WhileWaiting is handed.
  void SetWaitHook(WaitHook hook);

  // Queues call without waiting for it.
  void Post(std::function<void()> call);

  // Runs call on the worker and waits for its result at most the bound. Empty when it
  // did not finish in time, or at once while an earlier call given up on still runs.
  // A result that comes too late goes to undo (on the worker), so nothing it holds is lost.
  template <typename R>
  std::optional<R> Run(std::function<R()> call, std::function<void(R&)> undo = {}) {
    if (Stuck()) return std::nullopt;
    struct Handoff {
      std::mutex mutex;
      std::condition_variable ready;
      std::optional<R> result;
      bool abandoned = false;
    };
    auto handoff = std::make_shared<Handoff>();
    auto state = state_;
    Post([handoff, state, call = std::move(call), undo = std::move(undo)] {
      R result = call();
      std::unique_lock lock(handoff->mutex);
      if (!handoff->abandoned) {
        handoff->result = std::move(result);
        handoff->ready.notify_all();
        return;
      }
      lock.unlock();
      if (undo) undo(result);
      std::lock_guard stuck(state->mutex);
      --state->abandoned;
    });
    const auto deadline = std::chrono::steady_clock::now() + bound_;
    std::chrono::milliseconds interval{};
    const std::function<void()> hook = WaitHookHere(interval);
    std::unique_lock lock(handoff->mutex);
    for (;;) {
      const auto until =
          hook ? std::min(deadline, std::chrono::steady_clock::now() + interval) : deadline;
      if (handoff->ready.wait_until(lock, until, [&] { return handoff->result.has_value(); }))
        return std::move(handoff->result);
      if (std::chrono::steady_clock::now() >= deadline) break;
      lock.unlock();  // the worker may hand its result over meanwhile
      CallWaitHook(hook);
      lock.lock();
    }
    handoff->abandoned = true;
    std::lock_guard stuck(state_->mutex);
    ++state_->abandoned;
    return std::nullopt;
  }

  // Whether a call given up on still runs.
  bool Stuck() const;

  // For a call on the worker: whether no other call waits behind it. Holds the worker's
  // state, not the worker.
  std::function<bool()> NothingQueued() const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<std::function<void()>> calls;
    int abandoned = 0;
    bool inCall = false;
    std::chrono::steady_clock::time_point callSince;
    bool started = false;
    bool stopping = false;
    bool done = false;
  };
  static void Loop(std::shared_ptr<State> state);
  // The hook if this thread set it and is not inside a hook already, with its interval.
  std::function<void()> WaitHookHere(std::chrono::milliseconds& interval) const;
  static void CallWaitHook(const std::function<void()>& hook);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::chrono::milliseconds bound_{2000};
  std::string hungAtEndLine_;
  mutable std::mutex hookMutex_;  // a Run on another thread reads it too
  WaitHook hook_;
  std::thread::id hookOwner_;
};

}  // namespace quorvi
