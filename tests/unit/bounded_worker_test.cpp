// SPDX-License-Identifier: MIT
#include "midi/bounded_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace quorvi {
namespace {

using namespace std::chrono_literals;

// A call that hangs until the test lets it go, as a stopped server would.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
};

TEST(BoundedWorker, AHungCallIsGivenUpOnAndItsLateResultIsUndone) {
  BoundedWorker worker;
  worker.SetBound(200ms);
  EXPECT_EQ(worker.Run<int>([] { return 7; }), 7);

  auto gate = std::make_shared<Gate>();
  auto undone = std::make_shared<std::promise<int>>();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(worker.Run<int>([gate] { return gate->opened.wait(), 42; },
                            [undone](int& late) { undone->set_value(late); }),
            std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // While it hangs, nothing else waits on it: a call is refused at once, never queued
  // behind the hung one to run when it returns.
  EXPECT_TRUE(worker.Stuck());
  auto refusedRan = std::make_shared<std::atomic<bool>>(false);
  EXPECT_EQ(worker.Run<int>([refusedRan] { return *refusedRan = true, 1; }), std::nullopt);

  gate->open.set_value();
  auto late = undone->get_future();
  ASSERT_EQ(late.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(late.get(), 42);
  for (int i = 0; i < 100 && worker.Stuck(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(worker.Run<int>([] { return 3; }), 3);
  EXPECT_FALSE(*refusedRan);
}

TEST(BoundedWorker, TeardownWaitsAtMostTheBoundAndTheCallFinishesAlone) {
  auto gate = std::make_shared<Gate>();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  const auto start = std::chrono::steady_clock::now();
  {
    BoundedWorker worker;
    worker.SetBound(200ms);
    worker.Post([gate, finished] {
      gate->opened.wait();
      *finished = true;
    });
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_FALSE(*finished);
  gate->open.set_value();
  for (int i = 0; i < 500 && !*finished; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(*finished);
}

// A service that is never used, such as the built-in synthesizer's, must not hold the
// program's exit for the bound: its worker never started and has nothing to wait for.
TEST(BoundedWorker, AWorkerNeverGivenACallEndsAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  {
    BoundedWorker worker;
    worker.SetBound(10s);
    EXPECT_FALSE(worker.Stuck());
    EXPECT_TRUE(worker.NothingQueued()());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// The wait hook: the window repaints while a Connect waits for the server.
TEST(WaitHook, RunsOnTheWaitingThreadUntilTheCallIsDone) {
  BoundedWorker worker;
  worker.SetBound(2s);
  auto gate = std::make_shared<Gate>();
  int calls = 0;
  bool elsewhere = false;
  const auto waiting = std::this_thread::get_id();
  // Only the hook lets the call finish: without it the Run would end empty at the bound.
  worker.SetWaitHook({[&] {
                        elsewhere |= std::this_thread::get_id() != waiting;
                        if (++calls == 3) gate->open.set_value();
                      },
                      1ms});
  EXPECT_EQ(worker.Run<int>([gate] { return gate->opened.wait(), 42; }), 42);
  EXPECT_GE(calls, 3);
  EXPECT_FALSE(elsewhere);
}

// Only the worker given the hook, on the thread that gave it, runs it; an empty hook
// takes it away.
TEST(WaitHook, NeitherAnotherThreadNorAnotherWorkerNorAnEmptyHookWaitsInIt) {
  BoundedWorker worker, other;
  worker.SetBound(100ms);
  other.SetBound(100ms);
  std::atomic<int> calls{0};
  worker.SetWaitHook({[&] { ++calls; }, 1ms});
  auto gate = std::make_shared<Gate>();
  std::optional<int> result = 0;
  std::thread elsewhere(
      [&] { result = worker.Run<int>([gate] { return gate->opened.wait(), 1; }); });
  elsewhere.join();
  EXPECT_EQ(result, std::nullopt);
  EXPECT_EQ(calls, 0);
  gate->open.set_value();
  for (int i = 0; i < 500 && worker.Stuck(); ++i) std::this_thread::sleep_for(10ms);

  auto others = std::make_shared<Gate>();
  EXPECT_EQ(other.Run<int>([others] { return others->opened.wait(), 3; }), std::nullopt);
  EXPECT_EQ(calls, 0);
  others->open.set_value();

  worker.SetWaitHook({});
  auto second = std::make_shared<Gate>();
  EXPECT_EQ(worker.Run<int>([second] { return second->opened.wait(), 2; }), std::nullopt);
  EXPECT_EQ(calls, 0);
  second->open.set_value();
}

// A hook that waits for a worker itself (it must not, but a toolkit may) does not wait
// in itself again: the inner Run just waits, up to its bound.
TEST(WaitHook, IsNeverCalledInsideItself) {
  BoundedWorker outer, inner;
  outer.SetBound(2s);
  inner.SetBound(100ms);
  auto outerGate = std::make_shared<Gate>();
  auto innerGate = std::make_shared<Gate>();
  int depth = 0;
  bool reentered = false, done = false;
  std::optional<int> innerResult = 0;
  const WaitHook hook{[&] {
                        if (done) return;
                        if (depth > 0) {  // the inner Run waits in the hook: let it finish
                          if (!reentered) innerGate->open.set_value();
                          reentered = true;
                          return;
                        }
                        ++depth;
                        innerResult =
                            inner.Run<int>([innerGate] { return innerGate->opened.wait(), 5; });
                        --depth;
                        if (!reentered) innerGate->open.set_value();
                        outerGate->open.set_value();
                        done = true;
                      },
                      1ms};
  outer.SetWaitHook(hook);
  inner.SetWaitHook(hook);  // as a service's workers all get the one hook
  EXPECT_EQ(outer.Run<int>([outerGate] { return outerGate->opened.wait(), 9; }), 9);
  EXPECT_FALSE(reentered);
  EXPECT_EQ(innerResult, std::nullopt);
}

TEST(WaitHook, TheBoundStillHolds) {
  BoundedWorker worker;
  worker.SetBound(100ms);
  int calls = 0;
  bool opened = false;
  auto gate = std::make_shared<Gate>();
  const auto start = std::chrono::steady_clock::now();
  // Long past the bound the hook lets the call finish: a Run that kept waiting would
  // then return its result.
  worker.SetWaitHook({[&] {
                        ++calls;
                        if (!opened && std::chrono::steady_clock::now() - start > 1s) {
                          opened = true;
                          gate->open.set_value();
                        }
                      },
                      1ms});
  EXPECT_EQ(worker.Run<int>([gate] { return gate->opened.wait(), 1; }), std::nullopt);
  EXPECT_GE(calls, 1);
  if (!opened) gate->open.set_value();
}

// The end waits for a call that still answers (its bound from its own start), however
// long the queue ahead of it took; it gives up on one that has outlived it and says why.
TEST(BoundedWorkerEnd, WaitsForACallInItsBoundAndGivesUpOnAHungOne) {
  std::atomic<bool> finished{false};
  testing::internal::CaptureStderr();
  {
    BoundedWorker worker;
    worker.SetBound(2s);
    worker.SetHungAtEndLine("hung\n");
    worker.Post([] { std::this_thread::sleep_for(1200ms); });
    worker.Post([&] {
      std::this_thread::sleep_for(1200ms);  // in flight when 2 s from the end have passed
      finished = true;
    });
  }
  EXPECT_TRUE(finished);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  auto gate = std::make_shared<Gate>();
  testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  {
    BoundedWorker worker;
    worker.SetBound(100ms);
    worker.SetHungAtEndLine("quorvi: hung\n");
    worker.Post([gate] { gate->opened.wait(); });
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "quorvi: hung\n");
  gate->open.set_value();
}

}  // namespace
}  // namespace quorvi
