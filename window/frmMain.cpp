// SPDX-License-Identifier: MIT
#include "window/frmMain.h"

#include <string>

#include "midi/catalogue.h"

namespace quorvi {

void frmMain::Form_Load(FormControls& controls) {
  controls_.emplace(controls);
  keys_.emplace(connection_, controls.Combo1);
  ListOutputDevices(connection_.midi(), controls.lstOutDevs);
  for (int i = 0; i <= controls.Command1.UBound(); ++i) {
    controls.Command1.Caption(i, std::to_string(i));
    controls.Command1.Description(i, "Plays MIDI note " + std::to_string(i));  // the key's index
  }
  controls.Combo1.Clear();
  for (int c = 1; c <= 16; ++c) controls.Combo1.AddItem(std::to_string(c));
  controls.Combo1.ListIndex(0);
}

void frmMain::btnOpenOutputDevice_Click() {
  ListBox& list = controls_->lstOutDevs;
  if (list.ListIndex() > -1) {
    // A key still held (a click that took no pointer: a screen reader's, a second
    // pointer's) ends first, so that its Note Off reaches the device of its Note On.
    controls_->Command1.LetGo();
    connection_.OpenOutputDevice(list.ItemData(list.ListIndex()));
  } else {
    boxes_.MsgBox("No device selected!", MsgBoxIcon::Information, kErrorTitle);
  }
}

void frmMain::Command1_MouseDown(std::int16_t Index, int Button, int Shift, float X, float Y) {
  keys_->Command1_MouseDown(Index, Button, Shift, X, Y);
}

void frmMain::Command1_MouseUp(std::int16_t Index, int Button, int Shift, float X, float Y) {
  keys_->Command1_MouseUp(Index, Button, Shift, X, Y);
}

void frmMain::Form_Unload(int&) { connection_.CloseOutputDevice(); }

}  // namespace quorvi
