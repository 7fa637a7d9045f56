#include "window/qt/qt_controls.h"

#include <QMouseEvent>

#include "window/layout.h"

namespace quorvi {
namespace {

int ButtonOf(const QMouseEvent* e) {
  switch (e->button()) {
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

int ShiftOf(const QMouseEvent* e) {
  const auto m = e->modifiers();
  return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) |
         (m & Qt::AltModifier ? 4 : 0);
}

// The pointer position in twips, as the layout measures; Qt's pixels are device-independent.
float Twips(qreal pixels) { return PixelsToTwips(pixels, kBaseDpi); }

}  // namespace

void QtListBox::Clear() {
  list_->clear();
  newIndex_ = -1;
}

void QtListBox::AddItem(std::string_view text) {
  list_->addItem(FromUtf8(text.substr(0, text.find('\0'))));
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

void KeyButton::mousePressEvent(QMouseEvent* e) {
  QPushButton::mousePressEvent(e);  // keeps the pressed look for the left button
  e->accept();
  down_(ButtonOf(e), ShiftOf(e), Twips(e->position().x()), Twips(e->position().y()));
}

// Qt turns a double click's second press into this event; it is still a press.
void KeyButton::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void KeyButton::mouseReleaseEvent(QMouseEvent* e) {
  QPushButton::mouseReleaseEvent(e);
  e->accept();
  up_(ButtonOf(e), ShiftOf(e), Twips(e->position().x()), Twips(e->position().y()));
}

}  // namespace quorvi
