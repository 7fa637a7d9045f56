// SPDX-License-Identifier: MIT
#pragma once
// Runs an event handler so that a fault inside it ends that handler only:
// it is reported on stderr and the event loop goes on.

#include <cstdio>
#include <exception>

namespace quorvi {

template <typename Handler>
void RunHandler(const char* event, Handler&& handler) noexcept {
  try {
    handler();
  } catch (const std::exception& fault) {
    std::fprintf(stderr, "quorvi: %s: %s\n", event, fault.what());
  } catch (...) {
    std::fprintf(stderr, "quorvi: %s: unknown fault\n", event);
  }
}

}  // namespace quorvi
