// SPDX-License-Identifier: MIT
#pragma once
// Qt's messages and libwayland's on their way to stderr. While the application starts
// they are held: a display that cannot be reached, a platform plugin that is not
// installed and a display lost meanwhile are each told in one line of the program's own,
// and nothing of what led to it. Once it started they are handed on as they come, except
// Qt's word that the display's connection broke (the program's end takes it) and what is
// said while that connection is broken already (the word follows).

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/program_end.h"

namespace quorvi {

// The program's line for a display that cannot be reached.
std::string NoDisplayLine(const std::string& why);

class StartupMessages {
 public:
  struct Message {
    int type = 0;  // Qt's message type, handed back as it came
    std::string category = {};
    std::string text = {};
    bool fatal = false;  // Qt ends the process after it
    bool plain = false;  // libwayland's: printed as it came
  };
  struct Sinks {
    std::function<void(const Message&)> qt;  // Qt's own output
    std::function<void(const std::string&)> plain;
  };
  // What a message of Qt's asks of the program; nothing when it has been held, handed on
  // or passed over.
  struct Outcome {
    std::optional<std::string> endLine = {};  // end the program with this line, status 1
    std::optional<BrokenDisplay> lost = {};   // the display's connection broke
    bool fatal = false;                       // Qt's own fatal end, as Qt would
  };

  // unreachable: the display the platform plugin could not reach, in the words of the
  // environment.
  StartupMessages(Sinks sinks, std::function<std::string()> unreachable);

  Outcome FromQt(Message message);
  void FromWayland(std::string line);

  // The application has started: what was held goes out (passed over when the display is
  // broken already), and later messages go out as they come. displayBroken: whether the
  // display's connection is broken now; any thread may ask.
  void Started(std::function<bool()> displayBroken);

 private:
  bool Broken() const { return displayBroken_ && displayBroken_(); }

  const Sinks sinks_;
  const std::function<std::string()> unreachable_;
  std::mutex mutex_;
  std::vector<Message> held_;
  bool holding_ = true;
  std::function<bool()> displayBroken_;
};

}  // namespace quorvi
