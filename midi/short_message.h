// SPDX-License-Identifier: MIT
#pragma once
// How many bytes of a short message word go on the wire.

#include <cstddef>
#include <cstdint>

namespace quorvi {

// 0 when the low byte is no status a short message may carry (data byte, SysEx).
constexpr std::size_t ShortMessageLength(std::uint32_t word) {
  const auto status = static_cast<std::uint8_t>(word & 0xFF);
  if (status < 0x80) return 0;
  switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
      return 2;
    case 0xF0:
      break;
    default:
      return 3;
  }
  switch (status) {
    case 0xF1:
    case 0xF3:
      return 2;
    case 0xF2:
      return 3;
    case 0xF0:
    case 0xF7:
    case 0xF4:
    case 0xF5:
      return 0;
    default:
      return 1;  // F6 and the real-time bytes
  }
}

}  // namespace quorvi
