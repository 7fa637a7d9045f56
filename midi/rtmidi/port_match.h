// SPDX-License-Identifier: MIT
#pragma once
// Which of a driver's ports a list entry means. The ALSA sequencer's names end in the
// port's address ("Keys:Keys MIDI 1 24:0"), and a device plugged back in may get
// another address while another device takes its old one.

#include <cstddef>
#include <string>
#include <vector>

namespace quorvi {

// want's index in names: its full name, or else, where addressed names end in an
// address, the one port of the same name at another address that was not in listed (the
// names when the list was taken: a port there has an entry of its own, another device or
// another program's client of the same name). names.size() when there is none, or more
// than one such port to choose from.
std::size_t FindPort(const std::vector<std::string>& names, const std::string& want,
                     const std::vector<std::string>& listed, bool addressed);

}  // namespace quorvi
