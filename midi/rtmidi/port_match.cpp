// SPDX-License-Identifier: MIT
#include "midi/rtmidi/port_match.h"

#include <algorithm>

namespace quorvi {
namespace {

bool Digits(const std::string& s, std::size_t from, std::size_t to) {
  // An empty range is refused, so neither "24:" nor ":0" passes as an address.
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// The name before its " CLIENT:PORT" address; empty where it ends in none.
std::string WithoutAddress(const std::string& name) {
  // "Keys:Keys MIDI 1 24:0" splits at its last space, and the colon is sought from there, past the
  // one in "Keys:Keys"; "24" and "0" are digits, so "Keys:Keys MIDI 1" is returned.
  const std::size_t space = name.rfind(' ');
  if (space == std::string::npos || space == 0) return {};
  const std::size_t colon = name.find(':', space);
  if (colon == std::string::npos || !Digits(name, space + 1, colon) ||
      !Digits(name, colon + 1, name.size()))
    return {};
  return name.substr(0, space);
}

}  // namespace

std::size_t FindPort(const std::vector<std::string>& names, const std::string& want,
                     const std::vector<std::string>& listed, bool addressed) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == want) return i;
  const std::string device = addressed ? WithoutAddress(want) : std::string();
  // Stopping here also keeps names without an address, which reduce to the same empty string, from
  // matching each other below.
  if (device.empty()) return names.size();
  std::size_t found = names.size();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (WithoutAddress(names[i]) != device) continue;
    // With 24:0 wanted and 28:0 also listed, 28:0 is passed over, while an unlisted 32:0 is taken.
    if (std::find(listed.begin(), listed.end(), names[i]) != listed.end()) continue;
    if (found != names.size()) return names.size();  // two alike: no telling which was meant
    found = i;
  }
  return found;
}

}  // namespace quorvi
