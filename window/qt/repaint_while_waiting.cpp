// SPDX-License-Identifier: MIT
#include "window/qt/repaint_while_waiting.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include "midi/bounded_worker.h"

#if defined(QUORVI_HAVE_XCB)
#include <xcb/xcb.h>
#endif

namespace quorvi {

RepaintWhileWaiting::RepaintWhileWaiting(std::chrono::milliseconds interval) {
  BoundedWorker::SetWaitHook(&RepaintNow, interval);
}

RepaintWhileWaiting::~RepaintWhileWaiting() { BoundedWorker::SetWaitHook({}, {}); }

// QWidget::repaint paints at once, through the backing store, without the event loop;
// update() would only post a request that nobody takes until the wait ends.
void RepaintWhileWaiting::RepaintNow() {
  if (!qApp) return;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    const QWindow* handle = window->windowHandle();
    if (window->isVisible() && handle && handle->isExposed()) window->repaint();
  }
  // The event loop would flush what was drawn when it next waits; it does not run now.
#if defined(QUORVI_HAVE_XCB)
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr) xcb_flush(connection);
#endif
}

}  // namespace quorvi
