// SPDX-License-Identifier: MIT
#pragma once
// Qt widgets behind the toolkit's control interfaces.

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <functional>
#include <vector>

#include "window/layout.h"
#include "window/toolkit.h"

namespace quorvi {

inline QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A control's object name: its name, and for an array member "_" and its index.
inline QString ObjectNameOf(const ControlRow& c) {
  return c.index < 0 ? FromUtf8(c.name) : FromUtf8(c.name) + "_" + QString::number(c.index);
}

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
// on it a MouseUp; keyboard activation raises neither.
class KeyButton : public QPushButton {
 public:
  using MouseHandler = std::function<void(int button, int shift, float x, float y)>;
  KeyButton(QWidget* parent, MouseHandler down, MouseHandler up)
      : QPushButton(parent), down_(std::move(down)), up_(std::move(up)) {}

  // The pointer was taken away (a box, the window system): a MouseUp now for every
  // button still held, and none when its real release comes later.
  void LetGo();
  // Drops the held buttons without a word, for a window that is closing.
  void Forget();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  MouseHandler down_, up_;
  Qt::MouseButtons held_;
  QPointF pressedAt_;
};

class QtButtonArray : public ButtonArray {
 public:
  int UBound() const override { return static_cast<int>(keys.size()) - 1; }
  void Caption(int index, std::string_view text) override;
  void Description(int index, std::string_view text) override;
  void LetGo() override;
  void Forget();
  std::vector<KeyButton*> keys;
};

}  // namespace quorvi
