// SPDX-License-Identifier: MIT
#include "window/qt/repaint_while_waiting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <future>
#include <memory>

#include "midi/bounded_worker.h"

namespace quorvi {
namespace {

using namespace std::chrono_literals;

// Tells a waiting worker call when it has been painted twice more.
class PaintedWindow : public QWidget {
 public:
  std::shared_future<void> PaintedTwiceMore() {
    target_ = paints_ + 2;
    twice_ = std::make_shared<std::promise<void>>();
    return twice_->get_future().share();
  }
  int paints() const { return paints_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (++paints_ == target_ && twice_) twice_->set_value();
  }

 private:
  int paints_ = 0, target_ = -1;
  std::shared_ptr<std::promise<void>> twice_;
};

// The call returns only once the window has been painted while it waited; a posted call
// and a timer that are due meanwhile must wait for the event loop.
TEST(RepaintWhileWaiting, PaintsWhileARunWaitsAndTakesNoEvent) {
  PaintedWindow window;
  window.resize(120, 40);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::processEvents();

  bool posted = false, timed = false;
  QMetaObject::invokeMethod(
      qApp, [&] { posted = true; }, Qt::QueuedConnection);
  QTimer::singleShot(0, qApp, [&] { timed = true; });
  BoundedWorker worker;
  worker.SetBound(5s);
  {
    worker.SetWaitHook(RepaintWhileWaiting(1ms));
    auto painted = window.PaintedTwiceMore();
    EXPECT_EQ(
        worker.Run<bool>([painted] { return painted.wait_for(4s) == std::future_status::ready; }),
        true);
    EXPECT_FALSE(posted);
    EXPECT_FALSE(timed);
  }

  // Taken away: a later wait paints nothing.
  worker.SetWaitHook({});
  const int paints = window.paints();
  worker.SetBound(50ms);
  auto gate = std::make_shared<std::promise<void>>();
  auto opened = gate->get_future().share();
  EXPECT_EQ(worker.Run<bool>([opened] { return opened.wait(), true; }), std::nullopt);
  EXPECT_EQ(window.paints(), paints);
  gate->set_value();

  QApplication::processEvents();
  EXPECT_TRUE(posted);
  EXPECT_TRUE(timed);
}

}  // namespace
}  // namespace quorvi
