// SPDX-License-Identifier: MIT
#pragma once
// The keyboard window: device list, connect button, channel list, ten keys.

#include <array>
#include <optional>

#include "midi/modMidiFunctions.h"
#include "window/layout.h"
#include "window/notes.h"
#include "window/toolkit.h"

namespace quorvi {

inline constexpr int kKeyCount = 10;

namespace detail {
constexpr ControlRow Key(int i) {
  return {3 + i,
          "Command1",
          i,
          ControlKind::ButtonArrayMember,
          3600 + 960 * (i % 5),
          240 + 720 * (i / 5),
          900,
          615,
          "Command1"};
}
}  // namespace detail

// Tab order is the table's order.
inline constexpr std::array<ControlRow, 5 + kKeyCount> kFrmMainControls = {{
    {0, "lstOutDevs", -1, ControlKind::ListBox, 120, 240, 3375, 840, ""},
    {1, "Label1", -1, ControlKind::Label, 120, 0, 1935, 270, "MIDI Devices:"},
    {2, "btnOpenOutputDevice", -1, ControlKind::PushButton, 120, 1200, 2055, 375,
     "Connect Output Device"},
    detail::Key(0),
    detail::Key(1),
    detail::Key(2),
    detail::Key(3),
    detail::Key(4),
    detail::Key(5),
    detail::Key(6),
    detail::Key(7),
    detail::Key(8),
    detail::Key(9),
    {13, "Combo1", -1, ControlKind::DropDownList, 2880, 1215, 615, 315, ""},
    {14, "Label2", -1, ControlKind::Label, 2415, 1275, 375, 255, "Chan."},
}};

constexpr bool TabIndexesFollowTable() {
  for (std::size_t i = 0; i < kFrmMainControls.size(); ++i)
    if (kFrmMainControls[i].tabIndex != static_cast<int>(i)) return false;
  return true;
}
static_assert(TabIndexesFollowTable(), "tab indexes must run 0..n-1 in table order");
static_assert(kFrmMainControls[3 + kKeyCount - 1].index == kKeyCount - 1);
static_assert(LabelledControl(kFrmMainControls, kFrmMainControls[1])->name == "lstOutDevs");
static_assert(LabelledControl(kFrmMainControls, kFrmMainControls[14])->name == "Combo1");

inline constexpr FormLayout kFrmMainLayout = {"Quorvi", 8430, 1680, kFrmMainControls};

// The title of every box the window shows.
inline constexpr std::string_view kErrorTitle = "Fehler:";

// The MIDI connection's error box: the critical icon, one OK button, "Fehler:".
inline ErrorBox ErrorBoxOn(MessageBoxes& boxes) {
  return
      [&boxes](const std::string& text) { boxes.MsgBox(text, MsgBoxIcon::Critical, kErrorTitle); };
}

class frmMain : public FormEvents {
 public:
  // toGui: how a failure that comes after a Connect reaches the GUI thread (none: such a
  // failure is told at the next close).
  frmMain(MidiOutputService& midi, MessageBoxes& boxes, ToGuiThread toGui = {})
      : boxes_(boxes), connection_(midi, ErrorBoxOn(boxes), std::move(toGui)) {}

  static constexpr const FormLayout& Layout() { return kFrmMainLayout; }

  void Form_Load(FormControls& controls) override;
  void btnOpenOutputDevice_Click() override;
  void Command1_MouseDown(std::int16_t Index, int Button, int Shift, float X, float Y) override;
  void Command1_MouseUp(std::int16_t Index, int Button, int Shift, float X, float Y) override;
  void Form_Unload(int& Cancel) override;

  const modMidiFunctions& connection() const { return connection_; }

 private:
  MessageBoxes& boxes_;
  modMidiFunctions connection_;
  std::optional<FormControls> controls_;
  std::optional<NoteKeys> keys_;
};

}  // namespace quorvi
