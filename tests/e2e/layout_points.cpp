// SPDX-License-Identifier: MIT
// Where the end-to-end scripts click a control: its centre in client-area pixels at 96 DPI,
// taken from frmMain's one layout table, so that no script writes geometry of its own.
// usage: layout_points [--dpi N] [--rect] NAME [INDEX]
//   e.g. "layout_points Command1 3" prints "462 36"; --rect prints "LEFT TOP WIDTH HEIGHT"
//   instead; the NAME frmMain is the client area.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "window/frmMain.h"

int main(int argc, char** argv) {
  int dpi = 96;
  bool rect = false;
  for (; argc > 1 && argv[1][0] == '-'; --argc, ++argv) {
    if (std::string_view(argv[1]) == "--rect") {
      rect = true;
    } else if (std::string_view(argv[1]) == "--dpi" && argc > 2) {
      dpi = std::atoi(argv[2]);
      --argc, ++argv;
    } else {
      break;
    }
  }
  if ((argc != 2 && argc != 3) || dpi <= 0) {
    std::fprintf(stderr, "usage: layout_points [--dpi N] [--rect] NAME [INDEX]\n");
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
  const auto& layout = quorvi::frmMain::Layout();
  if (name == "frmMain") {
    std::printf("0 0 %d %d\n", quorvi::TwipsToPixels(layout.clientWidth, dpi),
                quorvi::TwipsToPixels(layout.clientHeight, dpi));
    return 0;
  }
  for (const auto& control : layout.controls) {
    if (control.name != name || control.index != index) continue;
    // The pixel rectangle the backends place, then its middle.
    const int left = quorvi::TwipsToPixels(control.left, dpi);
    const int top = quorvi::TwipsToPixels(control.top, dpi);
    const int width = quorvi::TwipsToPixels(control.width, dpi);
    const int height = quorvi::TwipsToPixels(control.height, dpi);
    if (rect)
      std::printf("%d %d %d %d\n", left, top, width, height);
    else
      std::printf("%d %d\n", left + width / 2, top + height / 2);
    return 0;
  }
  std::fprintf(stderr, "layout_points: no control %s%s%s in the layout\n", argv[1],
               argc == 3 ? " " : "", argc == 3 ? argv[2] : "");
  return 1;
}
