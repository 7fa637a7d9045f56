// SPDX-License-Identifier: MIT
#pragma once
// The device list's type-ahead: typing selects the first entry, from the one after the
// selected one, that starts with the text typed; keys that come within the keyboard
// input interval of each other add to that text. Qt's own goes on adding across a click
// on the list and across the focus going elsewhere: a name typed just after a Connect
// then ran on from the one typed before it and selected nothing, and the next Connect
// opened the old entry again. Here a click on the list or its taking the focus ends the
// text typed so far.

#include <QElapsedTimer>
#include <QListWidget>

namespace quorvi {

class TypeAheadList : public QListWidget {
 public:
  using QListWidget::QListWidget;
  void keyboardSearch(const QString& search) override;

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  QString typed_;
  QElapsedTimer lastKey_;  // invalid: the next key begins a new text
};

}  // namespace quorvi
