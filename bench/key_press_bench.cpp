// A key's press and release through the Qt backend down to the MIDI service,
// beside Qt delivering the same two events to a bare QPushButton.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <cstdlib>

#include "bench/null_midi.h"
#include "window/frmMain.h"
#include "window/qt/qt_toolkit.h"

namespace {

void PressAndRelease(QWidget* target, benchmark::State& state) {
  const QPointF at(10, 10);
  for (auto _ : state) {
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
  }
}

void BM_QuorviKey(benchmark::State& state) {
  quorvi::NullMidi midi;
  quorvi::QtToolkit toolkit;
  quorvi::frmMain form(midi, toolkit);
  QWidget* window = toolkit.Create(quorvi::frmMain::Layout(), form);
  PressAndRelease(window->findChild<QWidget*>("Command1_3"), state);
  benchmark::DoNotOptimize(midi.sent);
  window->close();
}

void BM_BareButton(benchmark::State& state) {
  QWidget window;
  window.setFixedSize(562, 112);
  auto* button = new QPushButton("3", &window);
  button->setGeometry(432, 16, 60, 41);
  window.show();
  PressAndRelease(button, state);
}

BENCHMARK(BM_QuorviKey);
BENCHMARK(BM_BareButton);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
