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

}  // namespace
}  // namespace quorvi
