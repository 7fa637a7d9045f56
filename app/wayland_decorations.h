// SPDX-License-Identifier: MIT
#pragma once

namespace quorvi {

// Qt 6.4 brings up EGL (Mesa with LLVM, some 50 MB) for every Wayland window only to
// decide whether it may draw its own title bar, though this window draws no OpenGL. Where
// the compositor draws title bars itself, Qt is told to draw none, and EGL stays out.
// Before the application starts; nothing where Wayland is not in use or the user chose.
// Where the compositor draws none (weston, mutter), Qt's title bar keeps EGL: Qt offers
// no public way to draw one without its buffer integration.
void LeaveDecorationsToCompositor();

}  // namespace quorvi
