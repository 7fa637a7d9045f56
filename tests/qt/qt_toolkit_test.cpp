// The Qt backend with the real frmMain on a fake MIDI service.

#include "window/qt/qt_toolkit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "support/fake_midi.h"
#include "window/frmMain.h"
#include "window/qt/qt_controls.h"

namespace quorvi {
namespace {

struct SeenBox {
  QMessageBox::Icon icon{};
  QString title, text;
  Qt::TextFormat format{};
  bool modal = false;
};

class QtForm : public ::testing::Test {
 protected:
  void SetUp() override {
    midi.numDevs = 2;
    midi.names = {{kMidiMapper, "Mapper"}, {0, "<b>Synth</b> &amp;"}, {1, "Port"}};
    midi.openResult[0] = 4;
    midi.errorTexts[4] = "<i>driver</i> says no";
    window = toolkit.Create(frmMain::Layout(), form);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    midi.calls.clear();
  }
  void TearDown() override { window->close(); }

  template <typename T>
  T* Child(const char* name) {
    return window->findChild<T*>(name);
  }
  QPushButton* Key(int i) { return Child<QPushButton>(("Command1_" + std::to_string(i)).c_str()); }

  std::vector<std::uint32_t> Words() {
    std::vector<std::uint32_t> words;
    for (const auto& c : midi.Calls("short")) words.push_back(c.word);
    return words;
  }

  // Acts while a modal box is up, records it, dismisses it with OK.
  std::vector<SeenBox> WithBoxes(const std::function<void()>& act) {
    std::vector<SeenBox> seen;
    QTimer watch;  // polls on the box's own event loop; stops with this scope
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        seen.push_back(
            {box->icon(), box->windowTitle(), box->text(), box->textFormat(), box->isModal()});
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
      }
    });
    watch.start(20);
    act();
    QTest::qWait(100);
    return seen;
  }

  test::FakeMidi midi;
  QtToolkit toolkit;
  frmMain form{midi, toolkit};
  QWidget* window = nullptr;
};

TEST_F(QtForm, GeometryAndTabOrderFollowTheLayoutTable) {
  EXPECT_EQ(window->windowTitle(), "Quorvi");
  EXPECT_EQ(window->size(), QSize(562, 112));
  std::vector<QString> focusable;
  for (const ControlRow& c : frmMain::Layout().controls) {
    const QString name = ObjectNameOf(c);
    QWidget* w = window->findChild<QWidget*>(name);
    ASSERT_NE(w, nullptr) << name.toStdString();
    EXPECT_EQ(w->geometry(), QRect(TwipsToPixels(c.left, 96), TwipsToPixels(c.top, 96),
                                   TwipsToPixels(c.width, 96), TwipsToPixels(c.height, 96)))
        << name.toStdString();
    if (c.kind == ControlKind::Label)
      EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
    else
      focusable.push_back(name);
  }
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  std::vector<QString> order;
  for (std::size_t i = 0; i < focusable.size(); ++i) {
    order.push_back(QApplication::focusWidget()->objectName());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(order, focusable);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "lstOutDevs");  // wraps around
}

TEST_F(QtForm, LoadFilledTheControlsAndNothingIsSelected) {
  auto* list = Child<QListWidget>("lstOutDevs");
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(1)->text(), "<b>Synth</b> &amp;");
  EXPECT_TRUE(list->selectedItems().isEmpty());
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
  auto* combo = Child<QComboBox>("Combo1");
  EXPECT_FALSE(combo->isEditable());
  EXPECT_EQ(combo->count(), 16);
  EXPECT_EQ(combo->currentText(), "1");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Key(i)->text(), QString::number(i));
  EXPECT_EQ(Child<QLabel>("Label1")->text(), "MIDI Devices:");
  EXPECT_EQ(Child<QLabel>("Label2")->text(), "Chan.");
  // Every caption fits its control at the font the window settled on.
  for (auto* button : window->findChildren<QPushButton*>())
    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width())
        << button->objectName().toStdString();
  for (auto* label : window->findChildren<QLabel*>())
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
}

TEST_F(QtForm, EveryMousePressAndReleaseOfAnyButtonPlaysTheKey) {
  for (auto button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    QTest::mousePress(Key(0), button);
    QTest::mouseRelease(Key(0), button);
  }
  EXPECT_EQ(Words(), (std::vector<std::uint32_t>{0x7F0090, 0x7F0080, 0x7F0090, 0x7F0080, 0x7F0090,
                                                 0x7F0080}));
  midi.calls.clear();
  // Through the window, as the platform delivers a real double click.
  QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, Key(2)->geometry().center());
  EXPECT_EQ(Words(), (std::vector<std::uint32_t>{0x7F0290, 0x7F0280, 0x7F0290, 0x7F0280}));
}

TEST_F(QtForm, ReleaseOutsideTheKeyStillEndsItsNoteAndTheChannelIsReadEachTime) {
  auto* combo = Child<QComboBox>("Combo1");
  for (auto button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    midi.calls.clear();
    combo->setCurrentIndex(1);
    QTest::mousePress(window->windowHandle(), button, {}, Key(3)->geometry().center());
    combo->setCurrentIndex(2);
    QTest::mouseRelease(window->windowHandle(), button, {}, Key(9)->geometry().center());
    EXPECT_EQ(Words(), (std::vector<std::uint32_t>{0x7F0391, 0x7F0382})) << button;
  }
}

TEST_F(QtForm, AFaultInAHandlerEndsOnlyThatHandler) {
  auto* combo = Child<QComboBox>("Combo1");
  combo->addItem("x");  // a channel the window never offers: the handler faults
  combo->setCurrentIndex(16);
  testing::internal::CaptureStderr();
  QTest::mousePress(Key(1), Qt::LeftButton);
  QTest::mouseRelease(Key(1), Qt::LeftButton);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Words().empty());
  EXPECT_NE(err.find("Command1_MouseDown"), std::string::npos) << err;
  EXPECT_NE(err.find("Command1_MouseUp"), std::string::npos) << err;
  combo->setCurrentIndex(0);  // the program goes on
  QTest::mousePress(Key(1), Qt::LeftButton);
  QTest::mouseRelease(Key(1), Qt::LeftButton);
  EXPECT_EQ(Words(), (std::vector<std::uint32_t>{0x7F0190, 0x7F0180}));
}

TEST_F(QtForm, KeyboardActivationOfAKeySendsNothing) {
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  Key(4)->setFocus();
  for (auto k : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(Key(4), k);
  EXPECT_TRUE(Words().empty());
}

TEST_F(QtForm, BoxesAreModalPlainTextWithIconAndTitle) {
  auto seen = WithBoxes(
      [&] { QTest::mouseClick(Child<QPushButton>("btnOpenOutputDevice"), Qt::LeftButton); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].icon, QMessageBox::Information);
  EXPECT_EQ(seen[0].title, "Fehler:");
  EXPECT_EQ(seen[0].text, "No device selected!");
  EXPECT_EQ(seen[0].format, Qt::PlainText);
  EXPECT_TRUE(seen[0].modal);
  EXPECT_TRUE(midi.calls.empty());

  Child<QListWidget>("lstOutDevs")->setCurrentRow(1);  // the synth, whose open fails
  seen = WithBoxes(
      [&] { QTest::mouseClick(Child<QPushButton>("btnOpenOutputDevice"), Qt::LeftButton); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].icon, QMessageBox::Critical);
  EXPECT_EQ(seen[0].title, "Fehler:");
  EXPECT_EQ(seen[0].text, "<i>driver</i> says no");
  EXPECT_EQ(seen[0].format, Qt::PlainText);
  EXPECT_EQ(form.connection().CurrentHandle(), 0u);

  Child<QListWidget>("lstOutDevs")->setCurrentRow(0);
  seen = WithBoxes(
      [&] { QTest::mouseClick(Child<QPushButton>("btnOpenOutputDevice"), Qt::LeftButton); });
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(midi.openIds.at(form.connection().CurrentHandle()), kMidiMapper);
}

TEST_F(QtForm, ClosingTheWindowUnloadsAndClosesTheDevice) {
  Child<QListWidget>("lstOutDevs")->setCurrentRow(2);
  QTest::mouseClick(Child<QPushButton>("btnOpenOutputDevice"), Qt::LeftButton);
  const OutDevHandle h = form.connection().CurrentHandle();
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(window->close());
  EXPECT_EQ(midi.calls.back(), (test::MidiCall{"close", static_cast<std::int64_t>(h)}));
  EXPECT_EQ(form.connection().CurrentHandle(), 0u);
}

}  // namespace
}  // namespace quorvi
