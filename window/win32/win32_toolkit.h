// SPDX-License-Identifier: MIT
#pragma once
// The window toolkit on the Win32 API: native list box, drop-down list, push
// buttons and labels, sized from the display's DPI.

#include <windows.h>

#include <memory>

#include "midi/wait_hook.h"
#include "window/layout.h"
#include "window/toolkit.h"

namespace quorvi {

class Win32Toolkit : public MessageBoxes {
 public:
  explicit Win32Toolkit(HINSTANCE instance);
  ~Win32Toolkit() override;

  // Builds the form's window from its layout, raises Load, shows it.
  HWND Create(const FormLayout& layout, FormEvents& events);
  // Create, then the message loop until the window is gone; the exit status.
  int Run(const FormLayout& layout, FormEvents& events);
  // One message-loop turn for tests: false once WM_QUIT arrived.
  bool Pump();

  void MsgBox(std::string_view text, MsgBoxIcon icon, std::string_view title) override;

  // For MidiOutputService::WhileWaiting, on this thread: while a driver call waits, the
  // windows paint and messages sent from elsewhere are answered; input, a click's command
  // and a close wait in the queue until the call is back. Lives no longer than this.
  WaitHook PaintWhileWaiting();

  // The control made for a layout row (by its position in the table).
  HWND Control(std::size_t row) const;

 private:
  struct Form;
  void Deliver(MSG& msg);

  HINSTANCE instance_;
  std::unique_ptr<Form> form_;
};

// UTF-8 to the UTF-16 the API speaks, up to any NUL.
std::wstring Widen(std::string_view text);

}  // namespace quorvi
