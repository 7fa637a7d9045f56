// SPDX-License-Identifier: MIT
// Where the end-to-end scripts click a control: its centre in client-area pixels at 96 DPI,
// taken from frmMain's one layout table, so that no script writes geometry of its own.
// usage: layout_points NAME [INDEX]   e.g. "layout_points Command1 3" prints "462 36"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "window/frmMain.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: layout_points NAME [INDEX]\n");
    return 2;
  }
  const std::string_view name = argv[1];
  long index = -1;
  if (argc == 3) {
    char* end = nullptr;
    errno = 0;
    index = std::strtol(argv[2], &end, 10);
    if (errno != 0 || end == argv[2] || *end != '\0' || index < 0) {
      std::fprintf(stderr, "layout_points: bad index '%s'\n", argv[2]);
      return 2;
    }
  }
  constexpr int kDpi = 96;
  for (const auto& control : quorvi::frmMain::Layout().controls) {
    if (control.name != name || control.index != index) continue;
    // The pixel rectangle the backends place, then its middle.
    const int left = quorvi::TwipsToPixels(control.left, kDpi);
    const int top = quorvi::TwipsToPixels(control.top, kDpi);
    std::printf("%d %d\n", left + quorvi::TwipsToPixels(control.width, kDpi) / 2,
                top + quorvi::TwipsToPixels(control.height, kDpi) / 2);
    return 0;
  }
  std::fprintf(stderr, "layout_points: no control %s%s%s in the layout\n", argv[1],
               argc == 3 ? " " : "", argc == 3 ? argv[2] : "");
  return 1;
}
