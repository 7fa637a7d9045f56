// SPDX-License-Identifier: MIT
#include "midi/bounded_worker.h"

#include <cstdio>
#include <thread>

namespace quorvi {
namespace {

// Runs queued calls one at a time on a detached thread that shares ownership of the state, so it
// can outlive the worker. Post queues a call, Loop runs it, and the destructor waits for what Loop
// reports through finished. This flag is per thread, so it covers the hooks of every worker.
thread_local bool insideWaitHook = false;

}  // namespace

void BoundedWorker::SetWaitHook(WaitHook hook) {
  std::lock_guard lock(hookMutex_);
  hookOwner_ = hook.call ? std::this_thread::get_id() : std::thread::id();
  // With an interval of 0, Run would wake and call the hook without pause.
  hook.interval = std::max(hook.interval, std::chrono::milliseconds(1));
  hook_ = std::move(hook);
}

std::function<void()> BoundedWorker::WaitHookHere(std::chrono::milliseconds& interval) const {
  if (insideWaitHook) return {};
  std::lock_guard lock(hookMutex_);
  if (!hook_.call || hookOwner_ != std::this_thread::get_id()) return {};
  interval = hook_.interval;
  // A copy, so the hook runs without hookMutex_ held.
  return hook_.call;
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
    // Each call has its own bound: at 2000 ms, one begun 500 ms ago gets 1500 more.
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
    // Set after the thread exists: if creating it throws, the destructor has nothing to wait for.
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
    // The running call was popped before it began, so it does not count itself.
    return state->calls.empty();
  };
}

void BoundedWorker::Loop(std::shared_ptr<State> state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->wake.wait(lock, [&] { return state->stopping || !state->calls.empty(); });
    // Stopping alone does not end the loop: queued calls run first.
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
