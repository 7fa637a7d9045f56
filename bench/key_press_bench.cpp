// SPDX-License-Identifier: MIT
// A key's press and release through quorvi's Qt window and the real MIDI service
// into a JACK port, beside a bare QPushButton whose pressed/released signals send the
// same two messages through the same service. Both windows are shown and exposed;
// each press and release is followed by the event processing it causes (the repaint).
// Needs a display and a JACK server.

#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>
#include <cstdio>
#include <memory>

#include "midi/desktop/desktop_service.h"
#include "window/frmMain.h"
#include "window/qt/qt_toolkit.h"

namespace {

constexpr const char* kSinkPort = "bench-key-sink:in";

void WaitExposed(QWidget* w) {
  while (!w->windowHandle() || !w->windowHandle()->isExposed()) QApplication::processEvents();
}

void PressAndRelease(QWidget* target, benchmark::State& state) {
  const QPointF at(10, 10);
  for (auto _ : state) {
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::processEvents();
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents();
  }
}

// The service's device whose name starts with the sink's port name, or -1.
quorvi::MidiDeviceId SinkDevice(quorvi::MidiOutputService& midi) {
  const auto n = static_cast<quorvi::MidiDeviceId>(midi.midiOutGetNumDevs());
  for (quorvi::MidiDeviceId id = 0; id < n; ++id) {
    quorvi::MidiOutCaps caps;
    if (midi.midiOutGetDevCapsA(id, caps) == 0 && caps.szPname.rfind(kSinkPort, 0) == 0) return id;
  }
  return -1;
}

void BM_QuorviKey(benchmark::State& state) {
  quorvi::DesktopService service("QuorviBench");
  quorvi::QtToolkit toolkit;
  quorvi::frmMain form(service.midi(), toolkit);
  QWidget* window = toolkit.Create(quorvi::frmMain::Layout(), form);
  WaitExposed(window);
  auto* list = window->findChild<QListWidget*>("lstOutDevs");
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text().startsWith(kSinkPort)) list->setCurrentRow(i);
  if (list->currentRow() < 0) {
    state.SkipWithError("the sink is not in the device list");
    return;
  }
  window->findChild<QPushButton*>("btnOpenOutputDevice")->click();
  if (form.connection().CurrentHandle() == 0) {
    state.SkipWithError("could not connect to the sink");
    return;
  }
  PressAndRelease(window->findChild<QWidget*>("Command1_3"), state);
  window->close();
}

void BM_BareButton(benchmark::State& state) {
  quorvi::DesktopService service("QuorviBench");
  const quorvi::MidiDeviceId id = SinkDevice(service.midi());
  quorvi::OutDevHandle handle = 0;
  if (id < 0 || service.midi().midiOutOpen(&handle, id) != 0) {
    state.SkipWithError("could not open the sink");
    return;
  }
  {
    QWidget window;
    window.setFixedSize(562, 112);
    auto* button = new QPushButton("3", &window);
    button->setGeometry(432, 16, 60, 41);
    QObject::connect(button, &QPushButton::pressed,
                     [&] { service.midi().midiOutShortMsg(handle, 0x7f0390); });
    QObject::connect(button, &QPushButton::released,
                     [&] { service.midi().midiOutShortMsg(handle, 0x7f0380); });
    window.show();
    WaitExposed(&window);
    PressAndRelease(button, state);
  }
  service.midi().midiOutClose(handle);
}

BENCHMARK(BM_QuorviKey);
BENCHMARK(BM_BareButton);

}  // namespace

int main(int argc, char** argv) {
  // The sink: a JACK port of our own that takes whatever arrives.
  jack_client_t* sink = jack_client_open("bench-key-sink", JackNoStartServer, nullptr);
  if (!sink || !jack_port_register(sink, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0) ||
      jack_activate(sink) != 0) {
    std::fprintf(stderr, "key_press_bench: needs a JACK server\n");
    return 1;
  }
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  jack_client_close(sink);
  return 0;
}
