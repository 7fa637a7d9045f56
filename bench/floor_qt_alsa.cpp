// SPDX-License-Identifier: MIT
// The Qt floor for press -> Note On at an ALSA sequencer reader: a bare QWidget, 562 x 112,
// that sends key 3's Note On (channel 1) from its own mousePressEvent and the Note Off from
// mouseReleaseEvent, straight to the sequencer. Beside floor_alsa_x11 it shows what Qt's
// own event path costs; beside quorvi, what quorvi adds above Qt.
// usage: floor_qt_alsa CLIENT:PORT

#include <alsa/asoundlib.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>

namespace {

class Floor : public QWidget {
 public:
  Floor(snd_seq_t* seq, int port) : seq_(seq), port_(port) {}

 protected:
  void mousePressEvent(QMouseEvent*) override { Send(true); }
  void mouseReleaseEvent(QMouseEvent*) override { Send(false); }

 private:
  void Send(bool on) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    snd_seq_ev_set_source(&ev, port_);
    snd_seq_ev_set_subs(&ev);
    snd_seq_ev_set_direct(&ev);
    if (on)
      snd_seq_ev_set_noteon(&ev, 0, 3, 127);
    else
      snd_seq_ev_set_noteoff(&ev, 0, 3, 127);
    snd_seq_event_output_direct(seq_, &ev);
  }
  snd_seq_t* seq_;
  int port_;
};

}  // namespace

int main(int argc, char** argv) {
  snd_seq_t* seq = nullptr;
  snd_seq_addr_t dest;
  if (argc != 2 || snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0 ||
      snd_seq_parse_address(seq, &dest, argv[1]) < 0) {
    std::fprintf(stderr, "usage: floor_qt_alsa CLIENT:PORT (with an ALSA sequencer)\n");
    return 2;
  }
  snd_seq_set_client_name(seq, "qtfloor");
  const int port =
      snd_seq_create_simple_port(seq, "qtfloor", SND_SEQ_PORT_CAP_READ,
                                 SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (port < 0 || snd_seq_connect_to(seq, port, dest.client, dest.port) < 0) return 1;
  QApplication app(argc, argv);
  Floor w(seq, port);
  w.setWindowTitle("qtfloor");
  w.setFixedSize(562, 112);
  w.move(0, 250);
  w.show();
  return app.exec();
}
