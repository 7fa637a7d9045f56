// SPDX-License-Identifier: MIT
#include "midi/bounded_worker.h"

#include <cstdio>
#include <thread>

namespace quorvi {
namespace {

struct WaitHook {
  std::mutex mutex;
  std::function<void()> hook;
  std::thread::id owner;
  std::chrono::milliseconds interval{};
};

WaitHook& TheWaitHook() {
  static WaitHook* const hook = new WaitHook;  // never destroyed: workers outlive statics
  return *hook;
}

thread_local bool insideWaitHook = false;

}  // namespace

void BoundedWorker::SetWaitHook(std::function<void()> hook, std::chrono::milliseconds interval) {
  WaitHook& h = TheWaitHook();
  std::lock_guard lock(h.mutex);
  h.owner = hook ? std::this_thread::get_id() : std::thread::id();
  h.hook = std::move(hook);
  h.interval = std::max(interval, std::chrono::milliseconds(1));
}

std::function<void()> BoundedWorker::WaitHookHere(std::chrono::milliseconds& interval) {
  if (insideWaitHook) return {};
  WaitHook& h = TheWaitHook();
  std::lock_guard lock(h.mutex);
  if (!h.hook || h.owner != std::this_thread::get_id()) return {};
  interval = h.interval;
  return h.hook;
}

void BoundedWorker::CallWaitHook(const std::function<void()>& hook) {
  struct Inside {
    Inside() { insideWaitHook = true; }
    ~Inside() { insideWaitHook = false; }
  } inside;
  hook();
}

BoundedWorker::BoundedWorker() = default;

BoundedWorker::~BoundedWorker() {
  std::unique_lock lock(state_->mutex);
  if (!state_->started) return;
  state_->stopping = true;
  state_->wake.notify_all();
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (state_->done) return;
    if (state_->inCall && now - state_->callSince >= bound_) break;
    // Woken at each call's start and end.
    state_->finished.wait_until(lock, (state_->inCall ? state_->callSince : now) + bound_);
  }
  if (!hungAtEndLine_.empty()) std::fputs(hungAtEndLine_.c_str(), stderr);
}

void BoundedWorker::Post(std::function<void()> call) {
  std::lock_guard lock(state_->mutex);
  // The thread starts with the first call: a service never used costs none.
  if (!state_->started) {
    std::thread(Loop, state_).detach();
    state_->started = true;
  }
  state_->calls.push_back(std::move(call));
  state_->wake.notify_all();
}

bool BoundedWorker::Stuck() const {
  std::lock_guard lock(state_->mutex);
  return state_->abandoned > 0;
}

std::function<bool()> BoundedWorker::NothingQueued() const {
  return [state = state_] {
    std::lock_guard lock(state->mutex);
    return state->calls.empty();
  };
}

void BoundedWorker::Loop(std::shared_ptr<State> state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->wake.wait(lock, [&] { return state->stopping || !state->calls.empty(); });
    if (state->calls.empty()) break;
    auto call = std::move(state->calls.front());
    state->calls.pop_front();
    state->inCall = true;
    state->callSince = std::chrono::steady_clock::now();
    state->finished.notify_all();
    lock.unlock();
    call();
    call = nullptr;  // what the call holds goes here, outside the lock
    lock.lock();
    state->inCall = false;
    state->finished.notify_all();
  }
  state->done = true;
  state->finished.notify_all();
}

}  // namespace quorvi
