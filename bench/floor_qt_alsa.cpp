// SPDX-License-Identifier: MIT
// The Qt floor for press -> Note On at an ALSA sequencer reader: a bare QWidget, 562 x 112,
// that sends key 3's Note On (channel 1) from its own mousePressEvent and the Note Off from
// mouseReleaseEvent, straight to the sequencer. Beside floor_alsa_x11 it shows what Qt's
// own event path costs; beside quorvi, what quorvi adds above Qt.
// usage: floor_qt_alsa CLIENT:PORT

#include <QApplication>
#include <QWidget>

#include "bench/alsa_floor.h"

namespace {

class Floor : public QWidget {
 public:
  explicit Floor(const bench::AlsaOut& out) : out_(out) {}

 protected:
  void mousePressEvent(QMouseEvent*) override { bench::SendKey3(out_, true); }
  void mouseReleaseEvent(QMouseEvent*) override { bench::SendKey3(out_, false); }

 private:
  bench::AlsaOut out_;
};

}  // namespace

int main(int argc, char** argv) {
  bench::AlsaOut out;
  if (const int failed = bench::OpenAlsaOut(argc, argv, "qtfloor", out)) return failed;
  QApplication app(argc, argv);
  Floor w(out);
  w.setWindowTitle("qtfloor");
  w.setFixedSize(562, 112);
  w.move(0, 250);
  w.show();
  return app.exec();
}
