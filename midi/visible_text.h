// SPDX-License-Identifier: MIT
#pragma once
// Driver-supplied text (port names, error reasons) made safe to show as one plain line.

#include <string>
#include <string_view>

namespace quorvi {

// Valid UTF-8 in which nothing hides or reorders what is shown: C0 controls become
// their visible pictures (a newline shows as U+240A), DEL and C1 controls, line and
// paragraph separators and bidirectional controls become U+FFFD, and every byte of
// broken UTF-8 becomes U+FFFD.
std::string VisibleText(std::string_view text);

// Cuts UTF-8 text after max characters, never inside a character.
std::string CutUtf8(std::string_view text, std::size_t max);

}  // namespace quorvi
