// SPDX-License-Identifier: MIT
// The floor for start-up with a JACK server: the same plain window, its list filled
// with the server's MIDI inputs before the first show. The listing is the fastest way
// measured: a child forked at the very top of main asks the server while Qt starts in
// the parent, and hands the names over a pipe.

#include <jack/jack.h>
#include <unistd.h>

#include <string>

#include "bench/floor_window.h"

namespace {

[[noreturn]] void ListMidiInputs(int out) {
  std::string names;
  if (jack_client_t* client = jack_client_open("floor", JackNoStartServer, nullptr)) {
    if (const char** ports =
            jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
      for (const char** p = ports; *p; ++p) names.append(*p).push_back('\n');
      jack_free(ports);
    }
    // The names first: the parent need not wait for the client's close.
    for (std::size_t done = 0; done < names.size();) {
      const ssize_t n = write(out, names.data() + done, names.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(out);
    jack_client_close(client);
  }
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return 1;
  if (fork() == 0) {
    close(pipeFds[0]);
    ListMidiInputs(pipeFds[1]);
  }
  close(pipeFds[1]);
  return floor_window::Run(argc, argv, [in = pipeFds[0]](QListWidget& list) {
    std::string names;
    char buffer[4096];
    for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;)
      names.append(buffer, static_cast<std::size_t>(n));
    close(in);
    for (std::size_t start = 0, end; (end = names.find('\n', start)) != std::string::npos;
         start = end + 1)
      list.addItem(QString::fromStdString(names.substr(start, end - start)));
  });
}
