// SPDX-License-Identifier: MIT
#pragma once
// What the keyboard window needs from a window toolkit, and nothing more.
// Backends (Qt, Win32, a fake for tests) implement these; no toolkit header here.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvi {

enum class MsgBoxIcon { Information, Critical };

// Modal box with one OK button; returns when dismissed.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual void MsgBox(std::string_view text, MsgBoxIcon icon, std::string_view title) = 0;
};

class ListBox {
 public:
  virtual ~ListBox() = default;
  virtual void Clear() = 0;
  virtual void AddItem(std::string_view text) = 0;  // appends
  virtual int NewIndex() const = 0;                 // index of the entry added last
  virtual std::int32_t ItemData(int index) const = 0;
  virtual void ItemData(int index, std::int32_t value) = 0;
  virtual int ListIndex() const = 0;  // -1 while nothing is selected
};

// Selection-only drop-down list.
class ComboBox {
 public:
  virtual ~ComboBox() = default;
  virtual void Clear() = 0;
  virtual void AddItem(std::string_view text) = 0;
  virtual void ListIndex(int index) = 0;  // selects that entry
  virtual std::string Text() const = 0;   // text of the selected entry
};

// Push buttons sharing one name, told apart by index 0..UBound().
class ButtonArray {
 public:
  virtual ~ButtonArray() = default;
  virtual int UBound() const = 0;
  virtual void Caption(int index, std::string_view text) = 0;
  // What a screen reader says of the member besides its caption.
  virtual void Description(int /*index*/, std::string_view /*text*/) {}
  // Raises Command1_MouseUp now for every button still held on a member, and none when
  // its real release comes later.
  virtual void LetGo() = 0;
};

enum MouseButton : int { vbLeftButton = 1, vbRightButton = 2, vbMiddleButton = 4 };

// The controls a form reaches after its backend created them.
struct FormControls {
  ListBox& lstOutDevs;
  ComboBox& Combo1;
  ButtonArray& Command1;
};

// Events a backend raises on a form. Load comes once, before the window is
// first shown; Unload when the user closes it.
class FormEvents {
 public:
  virtual ~FormEvents() = default;
  virtual void Form_Load(FormControls& controls) = 0;
  virtual void btnOpenOutputDevice_Click() = 0;
  virtual void Command1_MouseDown(std::int16_t Index, int Button, int Shift, float X, float Y) = 0;
  virtual void Command1_MouseUp(std::int16_t Index, int Button, int Shift, float X, float Y) = 0;
  virtual void Form_Unload(int& Cancel) = 0;
};

}  // namespace quorvi
