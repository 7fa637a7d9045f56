// SPDX-License-Identifier: MIT
#pragma once
// Whether a JACK server may answer here, asked of the file system alone: libjack (and the
// database library it brings, more than a megabyte between them) is loaded only then.
// Where the places cannot tell, the answer is yes: a needless load costs memory, a
// wrong no would hide every JACK port.

#include <string>
#include <vector>

namespace quorvi {

struct JackPlaces {
  std::string shm = "/dev/shm";  // where jackd2 and JACK1 keep their sockets
  std::string server;            // JACK_DEFAULT_SERVER; empty: "default"
  unsigned uid = 0;
  bool promiscuous = false;     // JACK_PROMISCUOUS_SERVER: sockets not named by uid
  std::string pipewireRuntime;  // PIPEWIRE_RUNTIME_DIR, else XDG_RUNTIME_DIR
  bool pipewireRemote = false;  // PIPEWIRE_REMOTE names another socket
  // Where the loader looks for libjack.so.0, in its order: LD_LIBRARY_PATH, the folders
  // of the ld.so.conf.d files, the system's.
  std::string libraryPath;
  std::string loaderConfDir = "/etc/ld.so.conf.d";
  std::vector<std::string> systemLibDirs;

  // This process's, from its environment.
  static JackPlaces Here();
};

// jackd2's socket, JACK1's folder, or PipeWire's socket where PipeWire's libjack is the
// one the loader finds first.
bool JackServerMayAnswer(const JackPlaces& places);

}  // namespace quorvi
