// SPDX-License-Identifier: MIT
#include "window/qt/qt_controls.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QMouseEvent>

namespace quorvi {
namespace {

int ButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return vbLeftButton;
    case Qt::RightButton:
      return vbRightButton;
    case Qt::MiddleButton:
      return vbMiddleButton;
    default:
      return 0;
  }
}

int ShiftOf(Qt::KeyboardModifiers m) {
  return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) |
         (m & Qt::AltModifier ? 4 : 0);
}

// The pointer position in twips, as the layout measures; Qt's pixels are device-independent.
float Twips(qreal pixels) { return PixelsToTwips(pixels, kBaseDpi); }

}  // namespace

void DeviceList::focusInEvent(QFocusEvent* e) {
  QListWidget::focusInEvent(e);
  if (!QAccessible::isActive()) return;  // no screen reader listens
  QMetaObject::invokeMethod(
      this,
      [this] {
        const QModelIndex current = currentIndex();
        if (!hasFocus() || !current.isValid() || !QAccessible::isActive()) return;
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(current.row());
        QAccessible::updateAccessibility(&focus);
      },
      Qt::QueuedConnection);
}

void QtListBox::Clear() {
  list_->clear();
  newIndex_ = -1;
}

void QtListBox::AddItem(std::string_view text) {
  list_->addItem(FromUtf8(text));
  newIndex_ = list_->count() - 1;
}

std::int32_t QtListBox::ItemData(int index) const {
  const QListWidgetItem* item = list_->item(index);
  return item ? item->data(Qt::UserRole).toInt() : 0;
}

void QtListBox::ItemData(int index, std::int32_t value) {
  if (QListWidgetItem* item = list_->item(index)) item->setData(Qt::UserRole, value);
}

int QtListBox::ListIndex() const {
  const auto selected = list_->selectedItems();
  return selected.isEmpty() ? -1 : list_->row(selected.front());
}

void QtComboBox::AddItem(std::string_view text) { combo_->addItem(FromUtf8(text)); }

void QtButtonArray::Caption(int index, std::string_view text) {
  keys.at(static_cast<std::size_t>(index))->setText(FromUtf8(text));
}

void QtButtonArray::Description(int index, std::string_view text) {
  keys.at(static_cast<std::size_t>(index))->setAccessibleDescription(FromUtf8(text));
}

void QtButtonArray::LetGo() {
  for (KeyButton* key : keys) key->LetGo();
}

void QtButtonArray::Forget() {
  for (KeyButton* key : keys) key->Forget();
}

// The handler first, then the pressed look: QPushButton repaints at once, and the
// note should not wait for that.
void KeyButton::mousePressEvent(QMouseEvent* e) {
  held_ |= e->button();
  pressedAt_ = e->position();
  down_(ButtonOf(e->button()), ShiftOf(e->modifiers()), Twips(pressedAt_.x()),
        Twips(pressedAt_.y()));
  QPushButton::mousePressEvent(e);  // the pressed look, for the left button
  e->accept();
}

// Qt turns a double click's second press into this event; it is still a press.
void KeyButton::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void KeyButton::mouseReleaseEvent(QMouseEvent* e) {
  const bool held = held_ & e->button();
  held_ &= ~e->button();
  if (held)
    up_(ButtonOf(e->button()), ShiftOf(e->modifiers()), Twips(e->position().x()),
        Twips(e->position().y()));
  QPushButton::mouseReleaseEvent(e);
  e->accept();
}

void KeyButton::LetGo() {
  if (!held_) return;
  const int shift = ShiftOf(QGuiApplication::keyboardModifiers());
  const Qt::MouseButtons held = held_;
  Forget();  // first: a handler may take the pointer again
  for (unsigned bit = 1; bit <= Qt::MaxMouseButton; bit <<= 1) {
    const auto b = static_cast<Qt::MouseButton>(bit);
    if (held & b) up_(ButtonOf(b), shift, Twips(pressedAt_.x()), Twips(pressedAt_.y()));
  }
}

void KeyButton::Forget() {
  held_ = {};
  setDown(false);
}

}  // namespace quorvi
