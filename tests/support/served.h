// SPDX-License-Identifier: MIT
#pragma once
// A backend as the program sees it: behind the winmm-shaped service.

#include <utility>

#include "midi/backend_service.h"

namespace quorvi::test {

template <typename Backend>
struct Holder {
  template <typename... Args>
  explicit Holder(Args&&... args) : held(std::forward<Args>(args)...) {}
  Backend held;
};

template <typename Backend>
class Served : private Holder<Backend>, public BackendService {
 public:
  template <typename... Args>
  explicit Served(Args&&... args)
      : Holder<Backend>(std::forward<Args>(args)...), BackendService(this->held) {}
  Backend& backend() { return this->held; }
};

}  // namespace quorvi::test
