// SPDX-License-Identifier: MIT
#pragma once
// The floors' window: a plain Qt 6 window with quorvi's controls at the same pixel
// geometry (a list, a drop-down of 16 entries, 11 buttons, 2 labels) and no MIDI.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "window/frmMain.h"

namespace floor_window {

inline int Px(int twips) { return quorvi::TwipsToPixels(twips, quorvi::kBaseDpi); }

// Builds the window, gives its list to fill (just before the first show), shows it and
// runs the event loop.
inline int Run(int argc, char** argv, const std::function<void(QListWidget&)>& fill) {
  QApplication app(argc, argv);
  const quorvi::FormLayout& layout = quorvi::frmMain::Layout();
  QWidget window;
  window.setWindowTitle("Floor");
  window.setFixedSize(Px(layout.clientWidth), Px(layout.clientHeight));
  QListWidget* list = nullptr;
  for (const quorvi::ControlRow& c : layout.controls) {
    const QString text = QString::fromUtf8(c.text.data(), static_cast<qsizetype>(c.text.size()));
    QWidget* made = nullptr;
    switch (c.kind) {
      case quorvi::ControlKind::ListBox:
        made = list = new QListWidget(&window);
        break;
      case quorvi::ControlKind::Label:
        made = new QLabel(text, &window);
        break;
      case quorvi::ControlKind::PushButton:
        made = new QPushButton(text, &window);
        break;
      case quorvi::ControlKind::ButtonArrayMember:
        made = new QPushButton(QString::number(c.index), &window);
        break;
      case quorvi::ControlKind::DropDownList: {
        auto* combo = new QComboBox(&window);
        for (int i = 1; i <= 16; ++i) combo->addItem(QString::number(i));
        made = combo;
        break;
      }
    }
    made->setGeometry(Px(c.left), Px(c.top), Px(c.width), Px(c.height));
  }
  if (list && fill) fill(*list);
  window.show();
  return QApplication::exec();
}

}  // namespace floor_window
