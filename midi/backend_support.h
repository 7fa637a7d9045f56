#pragma once
// Book-keeping that every MIDI service backend needs: the devices it has open under
// their handles, and the latest reason text for codes whose text carries one.

#include <map>
#include <string>
#include <utility>

#include "midi/output_service.h"

namespace quorvi {

template <typename Device>
class OpenDevices {
 public:
  // Never hands out 0, which means no device.
  OutDevHandle Add(Device device) {
    const OutDevHandle handle = next_++;
    open_.emplace(handle, std::move(device));
    return handle;
  }
  Device* Find(OutDevHandle handle) {
    auto it = open_.find(handle);
    return it == open_.end() ? nullptr : &it->second;
  }
  bool Remove(OutDevHandle handle) { return open_.erase(handle) == 1; }

 private:
  std::map<OutDevHandle, Device> open_;
  OutDevHandle next_ = 1;
};

class ReasonTexts {
 public:
  // Remembers text as the reason for code and gives code back, for `return Keep(...)`.
  MMRESULT Keep(MMRESULT code, std::string text) {
    texts_[code] = std::move(text);
    return code;
  }
  bool Find(MMRESULT code, std::string& text) const {
    auto it = texts_.find(code);
    if (it == texts_.end()) return false;
    text = it->second;
    return true;
  }

 private:
  std::map<MMRESULT, std::string> texts_;
};

}  // namespace quorvi
