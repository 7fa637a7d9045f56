// SPDX-License-Identifier: MIT
#include "window/qt/repaint_while_waiting.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include "midi/bounded_worker.h"

namespace quorvi {

RepaintWhileWaiting::RepaintWhileWaiting(std::chrono::milliseconds interval) {
  BoundedWorker::SetWaitHook(&RepaintNow, interval);
}

RepaintWhileWaiting::~RepaintWhileWaiting() { BoundedWorker::SetWaitHook({}, {}); }

// QWidget::repaint paints at once and sends it to the display, without the event loop;
// update() would only post a request that nobody takes until the wait ends.
void RepaintWhileWaiting::RepaintNow() {
  if (!qApp) return;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    const QWindow* handle = window->windowHandle();
    if (window->isVisible() && handle && handle->isExposed()) window->repaint();
  }
}

}  // namespace quorvi
