// SPDX-License-Identifier: MIT
#pragma once
// The window toolkit on Qt 6 Widgets.

#include <QIcon>
#include <QWidget>
#include <functional>
#include <memory>

#include "window/layout.h"
#include "window/toolkit.h"

namespace quorvi {

class QtToolkit : public MessageBoxes {
 public:
  QtToolkit();
  ~QtToolkit() override;

  // Builds the form's window from its layout, raises Load, shows it.
  QWidget* Create(const FormLayout& layout, FormEvents& events);
  // Create, then the event loop until the window is gone; the exit status.
  int Run(const FormLayout& layout, FormEvents& events);

  // Closes the window as its user would (any box first), so that Unload runs.
  void Close();
  // The connection to the display broke: the held keys are let go, then Unload runs (at
  // most once, as for a close); a box from now on is a line on stderr.
  void DisplayLost();
  // Runs once the window's close is accepted, Unload done, while the window is still up
  // (before Qt hides or destroys it); the program ends there.
  void WhenUnloaded(std::function<void()> call) { whenUnloaded_ = std::move(call); }

  void MsgBox(std::string_view text, MsgBoxIcon icon, std::string_view title) override;

  // The program's icon at every size it is drawn at, from the binary's resources.
  static QIcon ProgramIcon();

 private:
  struct Form;
  std::unique_ptr<Form> form_;
  bool displayLost_ = false;
  std::function<void()> whenUnloaded_;
};

}  // namespace quorvi
