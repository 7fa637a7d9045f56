// SPDX-License-Identifier: MIT
#pragma once
// Book-keeping that every MIDI service backend needs: the devices it has open under
// their handles.

#include <map>
#include <utility>
#include <vector>

#include "midi/output_service.h"
#include "midi/result_codes.h"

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
  // Takes the device out, for a close that finishes elsewhere.
  bool Take(OutDevHandle handle, Device& device) {
    auto it = open_.find(handle);
    if (it == open_.end()) return false;
    device = std::move(it->second);
    open_.erase(it);
    return true;
  }
  // Takes every device out, for a teardown that finishes elsewhere.
  std::vector<Device> TakeAll() {
    std::vector<Device> all;
    for (auto& [handle, device] : open_) all.push_back(std::move(device));
    open_.clear();
    return all;
  }

 private:
  std::map<OutDevHandle, Device> open_;
  OutDevHandle next_ = 1;
};

}  // namespace quorvi
