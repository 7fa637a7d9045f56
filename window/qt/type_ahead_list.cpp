// SPDX-License-Identifier: MIT
#include "window/qt/type_ahead_list.h"

#include <QApplication>

namespace quorvi {

void TypeAheadList::keyboardSearch(const QString& search) {
  if (count() == 0 || search.isEmpty()) return;
  const bool goesOn =
      lastKey_.isValid() && !lastKey_.hasExpired(QApplication::keyboardInputInterval());
  lastKey_.start();
  typed_ = goesOn ? typed_ + search : search;
  // The same key again steps on to the next entry that starts with it.
  const bool sameKey = typed_.size() > 1 && typed_.count(typed_.back()) == typed_.size();
  const QString wanted = sameKey ? QString(typed_.back()) : typed_;
  // A new text, or a key again, looks from the entry after the selected one; more of the
  // same text from the selected one itself.
  const int current = currentRow();
  const int from = current < 0 ? 0 : (goesOn && !sameKey ? current : current + 1);
  for (int i = 0; i < count(); ++i) {
    const int row = (from + i) % count();
    if (item(row)->text().startsWith(wanted, Qt::CaseInsensitive)) {
      setCurrentIndex(model()->index(row, 0));
      return;
    }
  }
}

void TypeAheadList::focusInEvent(QFocusEvent* e) {
  lastKey_.invalidate();
  QListWidget::focusInEvent(e);
}

void TypeAheadList::mousePressEvent(QMouseEvent* e) {
  lastKey_.invalidate();
  QListWidget::mousePressEvent(e);
}

}  // namespace quorvi
