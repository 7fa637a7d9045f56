// SPDX-License-Identifier: MIT
#include "midi/bounded_worker.h"

#include <thread>

namespace quorvi {
namespace {

thread_local bool insideWaitHook = false;

}  // namespace

void BoundedWorker::SetWaitHook(WaitHook hook) {
  std::lock_guard lock(hookMutex_);
  hookOwner_ = hook.call ? std::this_thread::get_id() : std::thread::id();
  hook.interval = std::max(hook.interval, std::chrono::milliseconds(1));
  hook_ = std::move(hook);
}

std::function<void()> BoundedWorker::WaitHookHere(std::chrono::milliseconds& interval) const {
  if (insideWaitHook) return {};
  std::lock_guard lock(hookMutex_);
  if (!hook_.call || hookOwner_ != std::this_thread::get_id()) return {};
  interval = hook_.interval;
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
  state_->finished.wait_for(lock, bound_, [&] { return state_->done; });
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
    lock.unlock();
    call();
    call = nullptr;  // what the call holds goes here, outside the lock
    lock.lock();
  }
  state->done = true;
  state->finished.notify_all();
}

}  // namespace quorvi
