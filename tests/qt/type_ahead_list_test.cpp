// SPDX-License-Identifier: MIT
// The device list's type-ahead: what a typed text selects, and what ends the text.

#include "window/qt/type_ahead_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>
#include <string>
#include <vector>

namespace quorvi {
namespace {

TEST(TypeAheadList, KeysTogetherAddUpAndAClickTheFocusOrAPauseEndsTheText) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;  // a key typed, or "click N", "away", "pause"
    int selected;
  };
  // Rows: 0 "ab", 1 "b", 2 "ba", 3 "c".
  const Case cases[] = {
      {"one key", {"b"}, 1},
      {"keys together add up", {"b", "a"}, 2},
      {"the same key again steps on", {"b", "b"}, 2},
      {"and round", {"b", "b", "b"}, 1},
      {"a text that matches nothing leaves the selection", {"b", "x"}, 1},
      {"case does not matter", {"B", "A"}, 2},
      {"a click on the list ends the text", {"b", "click 3", "a"}, 0},
      {"the focus elsewhere and back ends it", {"b", "away", "a"}, 0},
      {"so does a pause", {"b", "pause", "a"}, 0},
  };
  QStyleHints* hints = QGuiApplication::styleHints();
  const int interval = hints->keyboardInputInterval();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* list = new TypeAheadList(&window);
    auto* button = new QPushButton("Connect", &window);
    layout->addWidget(list);
    layout->addWidget(button);
    list->addItems({"ab", "b", "ba", "c"});
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    list->setFocus();
    ASSERT_TRUE(list->hasFocus());
    // Keys come together however busy the machine, unless a step pauses.
    hints->setKeyboardInputInterval(60000);
    for (const std::string& step : c.steps) {
      if (step.starts_with("click ")) {
        const QRect row = list->visualItemRect(list->item(std::stoi(step.substr(6))));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
      } else if (step == "away") {
        button->setFocus();
        list->setFocus();
      } else if (step == "pause") {
        hints->setKeyboardInputInterval(1);
        QTest::qWait(20);  // well past the interval
      } else {
        QTest::keyClicks(list, QString::fromStdString(step));
      }
    }
    EXPECT_EQ(list->currentRow(), c.selected);
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->row(list->selectedItems().front()), c.selected);
  }
  hints->setKeyboardInputInterval(interval);
}

}  // namespace
}  // namespace quorvi
