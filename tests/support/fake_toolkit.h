// SPDX-License-Identifier: MIT
#pragma once
// Recording stand-ins for the window toolkit's controls and message boxes.

#include <string>
#include <vector>

#include "window/toolkit.h"

namespace quorvi::test {

// Keeps what the code under test puts into lists, combos, buttons and message boxes in plain
// public vectors, which a test reads or compares with ==. Nothing is drawn and no user acts: a
// test sets a selection or a held key by writing the field. Only the buttons call back, into the
// form they are given.
struct Box {
  std::string text;
  MsgBoxIcon icon;
  std::string title;
  bool operator==(const Box&) const = default;
};

class FakeBoxes : public MessageBoxes {
 public:
  void MsgBox(std::string_view text, MsgBoxIcon icon, std::string_view title) override {
    shown.push_back({std::string(text), icon, std::string(title)});
  }
  std::vector<Box> shown;
};

struct Entry {
  std::string text;
  std::int32_t data = 0;
  bool operator==(const Entry&) const = default;
};

class FakeList : public ListBox {
 public:
  void Clear() override {
    entries.clear();
    selected = -1;
  }
  void AddItem(std::string_view text) override { entries.push_back({std::string(text), 0}); }
  // The last row, so right after AddItem it names the row just added: 1 after the second, -1 while
  // empty.
  int NewIndex() const override { return static_cast<int>(entries.size()) - 1; }
  std::int32_t ItemData(int index) const override { return entries.at(index).data; }
  void ItemData(int index, std::int32_t value) override { entries.at(index).data = value; }
  int ListIndex() const override { return selected; }

  std::vector<Entry> entries;
  int selected = -1;
};

class FakeCombo : public ComboBox {
 public:
  void Clear() override {
    items.clear();
    selected = -1;
  }
  void AddItem(std::string_view text) override { items.emplace_back(text); }
  void ListIndex(int index) override { selected = index; }
  // ListIndex stores its index unchecked; a negative one reads as empty text here, one past the
  // end throws.
  std::string Text() const override { return selected < 0 ? "" : items.at(selected); }

  std::vector<std::string> items;
  int selected = -1;
};

class FakeButtons : public ButtonArray {
 public:
  int UBound() const override { return static_cast<int>(captions.size()) - 1; }
  void Caption(int index, std::string_view text) override { captions.at(index) = text; }
  void Description(int index, std::string_view text) override { descriptions.at(index) = text; }
  // Raises the form's MouseUp for each key marked held, as a toolkit lets go of its keys.
  void LetGo() override {
    ++letGos;
    for (std::size_t i = 0; i < held.size(); ++i) {
      if (!held[i]) continue;
      // Cleared before the call, so a handler that calls LetGo again does not release this key
      // twice. Without a form the mark still goes.
      held[i] = false;
      if (form) form->Command1_MouseUp(static_cast<std::int16_t>(i), vbLeftButton, 0, 0, 0);
    }
  }
  FormEvents* form = nullptr;
  std::vector<bool> held = std::vector<bool>(10);
  int letGos = 0;
  // The starting text shows which captions were not set.
  std::vector<std::string> captions = std::vector<std::string>(10, "Command1");
  std::vector<std::string> descriptions = std::vector<std::string>(10);
};

}  // namespace quorvi::test
