// SPDX-License-Identifier: MIT
#include "window/qt/qt_controls.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTouchEvent>
#include <algorithm>

namespace quorvi {
namespace {

// Puts Qt widgets behind the toolkit's list, combo and button array interfaces, and turns mouse
// and touch input on a key into paired down and up calls in twips. KeyButton records held mouse
// buttons in held_ and touching fingers in fingers_. A press is recorded before its handler runs,
// and an up call is made only for a recorded press, whose record is removed first. So once LetGo
// or Forget has emptied the records, a late release stays silent.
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

// The modifiers add up as bits: Shift with Alt gives 5.
int ShiftOf(Qt::KeyboardModifiers m) {
  return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) |
         (m & Qt::AltModifier ? 4 : 0);
}

// The pointer position in twips, as the layout measures; Qt's pixels are device-independent.
float Twips(qreal pixels) { return PixelsToTwips(pixels, kBaseDpi); }

}  // namespace

void DeviceList::focusInEvent(QFocusEvent* e) {
  TypeAheadList::focusInEvent(e);
  if (!QAccessible::isActive()) return;  // no screen reader listens
  // Queued, so that it runs after the focus events Qt is still sending; with this as context, the
  // call is dropped if the list is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        const QModelIndex current = currentIndex();
        // Tested again because focus, current row or screen reader may have gone while the call
        // waited.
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
  // A row that does not exist reads as 0, just like a row whose data was never set.
  return item ? item->data(Qt::UserRole).toInt() : 0;
}

void QtListBox::ItemData(int index, std::int32_t value) {
  if (QListWidgetItem* item = list_->item(index)) item->setData(Qt::UserRole, value);
}

int QtListBox::ListIndex() const {
  // Asks for the selection, not the current row, since Qt can have a current row with nothing
  // selected.
  const auto selected = list_->selectedItems();
  return selected.isEmpty() ? -1 : list_->row(selected.front());
}

void QtComboBox::AddItem(std::string_view text) { combo_->addItem(FromUtf8(text)); }

void QtButtonArray::Caption(int index, std::string_view text) {
  // A negative index becomes a huge unsigned one, so at() throws for it as for one past the end.
  keys.at(static_cast<std::size_t>(index))->setText(FromUtf8(text));
}

void QtButtonArray::Description(int index, std::string_view text) {
  keys.at(static_cast<std::size_t>(index))->setAccessibleDescription(FromUtf8(text));
}

void QtButtonArray::LetGo() {
  for (KeyButton* key : keys) key->LetGo();
}

void QtButtonArray::LetGoButtons() {
  for (KeyButton* key : keys) key->LetGoButtons();
}

void QtButtonArray::Forget() {
  for (KeyButton* key : keys) key->Forget();
}

KeyButton::KeyButton(QWidget* parent, MouseHandler down, MouseHandler up)
    : QPushButton(parent), down_(std::move(down)), up_(std::move(up)) {
  // Without this attribute Qt sends the key no touch events, and event() would have no fingers to
  // follow.
  setAttribute(Qt::WA_AcceptTouchEvents);
}

bool KeyButton::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
      auto* touch = static_cast<QTouchEvent*>(e);
      // A touchpad's fingers move the pointer; only a screen's touch the key.
      if (touch->device()->type() != QInputDevice::DeviceType::TouchScreen) break;
      Touch(touch);
      // Accepting the touch's begin keeps its later updates and end coming to this key, even when
      // the finger slides off it.
      e->accept();
      return true;
    }
    default:
      break;
  }
  return QPushButton::event(e);
}

void KeyButton::Touch(QTouchEvent* e) {
  const int shift = ShiftOf(e->modifiers());
  if (e->type() == QEvent::TouchCancel) {
    while (!fingers_.empty()) Lift(fingers_.begin(), shift, fingers_.front().at);
    ShowDown();
    return;
  }
  for (const QEventPoint& p : e->points()) {
    // Point ids are unique only within one device, so both device and id must match.
    const auto finger = std::find_if(fingers_.begin(), fingers_.end(), [&](const Finger& f) {
      return f.device == e->device() && f.id == p.id();
    });
    // A finger already listed gets no second down call, and a release of one no longer listed gets
    // no up call.
    if (p.state() == QEventPoint::State::Pressed && finger == fingers_.end()) {
      fingers_.push_back({e->device(), p.id(), p.position()});
      down_(vbLeftButton, shift, Twips(p.position().x()), Twips(p.position().y()));
    } else if (p.state() == QEventPoint::State::Released && finger != fingers_.end()) {
      Lift(finger, shift, p.position());
    }
  }
  ShowDown();  // after the notes, as for the mouse
}

// The position comes by value because a cancel passes that of the very entry erased here.
void KeyButton::Lift(std::vector<Finger>::iterator finger, int shift, QPointF at) {
  fingers_.erase(finger);  // first: a handler may take the pointer again
  up_(vbLeftButton, shift, Twips(at.x()), Twips(at.y()));
}

// The handler first, then the pressed look: QPushButton repaints at once, and the
// note should not wait for that.
void KeyButton::mousePressEvent(QMouseEvent* e) {
  // Recorded before the handler runs, so that a LetGo from inside it finds the button and ends the
  // note.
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
  // Read before the bit is cleared; false when LetGoButtons has already reported this release.
  const bool held = held_ & e->button();
  held_ &= ~e->button();
  if (held)
    up_(ButtonOf(e->button()), ShiftOf(e->modifiers()), Twips(e->position().x()),
        Twips(e->position().y()));
  QPushButton::mouseReleaseEvent(e);
  if (!fingers_.empty()) ShowDown();  // a finger still holds the key down
  e->accept();
}

void KeyButton::LetGo() {
  // The fingers move to a local list first, so a handler that calls LetGo again finds none and no
  // finger is lifted twice.
  const std::vector<Finger> fingers = std::move(fingers_);
  fingers_.clear();
  LetGoButtons();
  // No event is at hand to give the modifiers, so the keyboard's present state is used.
  const int shift = ShiftOf(QGuiApplication::keyboardModifiers());
  for (const Finger& f : fingers) up_(vbLeftButton, shift, Twips(f.at.x()), Twips(f.at.y()));
  ShowDown();
}

void KeyButton::LetGoButtons() {
  if (!held_) return;
  const int shift = ShiftOf(QGuiApplication::keyboardModifiers());
  const Qt::MouseButtons held = held_;
  held_ = {};  // first: a handler may take the pointer again
  ShowDown();
  // Visits each button flag in turn: left (1) and right (2) both held make two up calls, left
  // first, both at the latest press position.
  for (unsigned bit = 1; bit <= Qt::MaxMouseButton; bit <<= 1) {
    const auto b = static_cast<Qt::MouseButton>(bit);
    if (held & b) up_(ButtonOf(b), shift, Twips(pressedAt_.x()), Twips(pressedAt_.y()));
  }
}

// Makes no up call, so a note still sounding gets no Note Off from here.
void KeyButton::Forget() {
  held_ = {};
  fingers_.clear();
  setDown(false);
}

}  // namespace quorvi
