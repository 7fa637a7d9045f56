// SPDX-License-Identifier: MIT
#include "midi/jack/jack_probe.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>

namespace quorvi {
namespace {

// Looks for signs of a JACK server in the file system, without connecting to a socket or loading a
// library. JackPlaces::Here reads the environment into a plain struct, and JackServerMayAnswer
// then judges by that struct and the files it leads to. PipeWire needs two signs, its socket and
// its own libjack.so.0, and for the second the loader's search order is rebuilt folder by folder.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The loader's $LIB, as the distributions spell it; each is tried.
std::vector<std::string> Expanded(const std::string& dir) {
  // "/opt/$LIB/jack" gives four folders, "/opt/lib/x86_64-linux-gnu/jack" first; a path without
  // the token comes back as it is.
  for (const char* token : {"${LIB}", "$LIB"}) {
    const auto at = dir.find(token);
    if (at == std::string::npos) continue;
    std::vector<std::string> dirs;
    for (const char* lib : {"lib/x86_64-linux-gnu", "lib/aarch64-linux-gnu", "lib64", "lib"})
      dirs.push_back(std::string(dir).replace(at, std::string(token).size(), lib));
    return dirs;
  }
  return {dir};
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> parts;
  std::string part;
  // The added colon ends the last part too; empty parts are dropped, so "a::b;c" gives a, b and c.
  for (const char c : list + ":") {
    if (c != ':' && c != ';') {
      part += c;
    } else if (!part.empty()) {
      parts.push_back(part);
      part.clear();
    }
  }
  return parts;
}

// The folders the ld.so.conf.d files name, in the order the loader's cache takes them.
std::vector<std::string> ConfiguredDirs(const std::string& confDir) {
  std::vector<std::string> files, dirs;
  if (DIR* dir = opendir(confDir.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 5 && name.ends_with(".conf")) files.push_back(confDir + "/" + name);
    }
    closedir(dir);
  }
  // readdir promises no order, and the first folder with a match decides later on, so the files
  // are sorted by name.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      // Without a '#', find gives npos and substr keeps the whole line.
      line = line.substr(0, line.find('#'));
      line.erase(0, line.find_first_not_of(" \t"));
      // On a blank line nothing is found, and npos + 1 wraps to 0, which erases from the start of
      // an already empty string.
      line.erase(line.find_last_not_of(" \t\r") + 1);
      if (line.starts_with("/")) dirs.push_back(line);
    }
  }
  return dirs;
}

// Whether the libjack.so.0 the loader finds first is PipeWire's.
bool PipeWireLibjackFirst(const JackPlaces& places) {
  std::vector<std::string> dirs;
  for (const auto& dir : Split(places.libraryPath))
    for (auto& expanded : Expanded(dir)) dirs.push_back(std::move(expanded));
  for (auto& dir : ConfiguredDirs(places.loaderConfDir)) dirs.push_back(std::move(dir));
  dirs.insert(dirs.end(), places.systemLibDirs.begin(), places.systemLibDirs.end());
  for (const auto& dir : dirs) {
    const std::string library = dir + "/libjack.so.0";
    // The first folder that holds the library settles the answer; later ones are not looked at,
    // even if theirs is PipeWire's.
    if (!Exists(library)) continue;
    char real[PATH_MAX];
    // The library is often a link in a common folder, so the resolved path is what shows whose it
    // is; if it can't be resolved, the link's own path is judged.
    const std::string path = realpath(library.c_str(), real) ? real : library;
    return path.find("/pipewire") != std::string::npos;
  }
  return false;
}

}  // namespace

JackPlaces JackPlaces::Here() {
  JackPlaces places;
  places.server = Env("JACK_DEFAULT_SERVER");
  places.uid = static_cast<unsigned>(getuid());
  // Being set is enough here, even to an empty value, whereas PIPEWIRE_REMOTE counts only when it
  // isn't empty.
  places.promiscuous = std::getenv("JACK_PROMISCUOUS_SERVER") != nullptr;
  places.pipewireRuntime = Env("PIPEWIRE_RUNTIME_DIR");
  if (places.pipewireRuntime.empty()) places.pipewireRuntime = Env("XDG_RUNTIME_DIR");
  places.pipewireRemote = !Env("PIPEWIRE_REMOTE").empty();
  places.libraryPath = Env("LD_LIBRARY_PATH");
  places.systemLibDirs = {"/usr/lib/x86_64-linux-gnu",
                          "/lib/x86_64-linux-gnu",
                          "/usr/lib/aarch64-linux-gnu",
                          "/usr/lib64",
                          "/lib64",
                          "/usr/lib",
                          "/lib"};
  return places;
}

bool JackServerMayAnswer(const JackPlaces& places) {
  if (places.promiscuous) return true;
  const std::string server = places.server.empty() ? "default" : places.server;
  const std::string uid = std::to_string(places.uid);
  // With uid 1000 and no server named, this looks for /dev/shm/jack_default_1000_0, and the next
  // line for /dev/shm/jack-1000/default.
  if (Exists(places.shm + "/jack_" + server + "_" + uid + "_0")) return true;  // jackd2
  if (Exists(places.shm + "/jack-" + uid + "/" + server)) return true;         // JACK1
  const bool pipewire = places.pipewireRemote || (!places.pipewireRuntime.empty() &&
                                                  Exists(places.pipewireRuntime + "/pipewire-0"));
  // The socket is tested first, which spares the walk through the loader's folders where PipeWire
  // isn't running.
  return pipewire && PipeWireLibjackFirst(places);
}

}  // namespace quorvi
