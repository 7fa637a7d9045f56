// SPDX-License-Identifier: MIT
#pragma once
// Qt widgets behind the toolkit's control interfaces.

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTouchEvent>
#include <functional>
#include <vector>

#include "window/layout.h"
#include "window/qt/type_ahead_list.h"
#include "window/toolkit.h"

namespace quorvi {

inline QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A control's object name: its name, and for an array member "_" and its index.
inline QString ObjectNameOf(const ControlRow& c) {
  return c.index < 0 ? FromUtf8(c.name) : FromUtf8(c.name) + "_" + QString::number(c.index);
}

// The device list. Qt tells a screen reader of the list's focus after its current entry's,
// so the reader settles on the list and never says the entry: the entry's focus is told
// again once the list has it.
class DeviceList : public TypeAheadList {
 public:
  using TypeAheadList::TypeAheadList;

 protected:
  void focusInEvent(QFocusEvent* e) override;
};

class QtListBox : public ListBox {
 public:
  explicit QtListBox(QListWidget* list) : list_(list) {}
  void Clear() override;
  void AddItem(std::string_view text) override;
  int NewIndex() const override { return newIndex_; }
  std::int32_t ItemData(int index) const override;
  void ItemData(int index, std::int32_t value) override;
  int ListIndex() const override;
  QListWidget* widget() const { return list_; }

 private:
  QListWidget* list_;
  int newIndex_ = -1;
};

class QtComboBox : public ComboBox {
 public:
  explicit QtComboBox(QComboBox* combo) : combo_(combo) {}
  void Clear() override { combo_->clear(); }
  void AddItem(std::string_view text) override;
  void ListIndex(int index) override { combo_->setCurrentIndex(index); }
  std::string Text() const override { return combo_->currentText().toStdString(); }

 private:
  QComboBox* combo_;
};

// A note key: every mouse press is a MouseDown, every release of a button pressed
// on it a MouseUp; keyboard activation raises neither. A finger is a left button of its
// own: its touch on the key a MouseDown, its lift (wherever it is then) or a cancel a
// MouseUp. The key takes its touches itself, so Qt makes no mouse events of them: those
// would share the one mouse state with the real pointer, and a finger and the mouse
// together would lose a release.
class KeyButton : public QPushButton {
 public:
  using MouseHandler = std::function<void(int button, int shift, float x, float y)>;
  KeyButton(QWidget* parent, MouseHandler down, MouseHandler up);

  // The pointer was taken away (a box, the window system): a MouseUp now for every
  // button and finger still held, and none when its real release comes later.
  void LetGo();
  // The same for the mouse buttons alone: Qt's pointer grab went to a touch elsewhere.
  void LetGoButtons();
  // Drops the held buttons and fingers without a word, for a window that is closing.
  void Forget();

 protected:
  bool event(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  struct Finger {
    const QInputDevice* device;
    int id;
    QPointF at;  // where it touched the key
  };
  void Touch(QTouchEvent* e);
  void Lift(std::vector<Finger>::iterator finger, int shift, QPointF at);
  void ShowDown() { setDown(held_.testFlag(Qt::LeftButton) || !fingers_.empty()); }

  MouseHandler down_, up_;
  Qt::MouseButtons held_;
  QPointF pressedAt_;
  std::vector<Finger> fingers_;  // on this key since their touch began on it
};

class QtButtonArray : public ButtonArray {
 public:
  int UBound() const override { return static_cast<int>(keys.size()) - 1; }
  void Caption(int index, std::string_view text) override;
  void Description(int index, std::string_view text) override;
  void LetGo();
  void LetGoButtons();
  void Forget();
  std::vector<KeyButton*> keys;
};

}  // namespace quorvi
