// SPDX-License-Identifier: MIT
#include "window/qt/repaint_while_waiting.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace quorvi {

WaitHook RepaintWhileWaiting(std::chrono::milliseconds interval) { return {&RepaintNow, interval}; }

// QWidget::repaint paints at once and sends it to the display, without the event loop;
// update() would only post a request that nobody takes until the wait ends.
void RepaintNow() {
  if (!qApp) return;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    const QWindow* handle = window->windowHandle();
    if (window->isVisible() && handle && handle->isExposed()) window->repaint();
  }
}

}  // namespace quorvi
