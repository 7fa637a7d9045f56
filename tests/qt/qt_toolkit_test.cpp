// SPDX-License-Identifier: MIT
// The Qt backend with the real frmMain on a fake MIDI service.

#include "window/qt/qt_toolkit.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>
#include <QTouchEvent>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "support/fake_midi.h"
#include "support/frmMain_pixels.h"
#include "window/frmMain.h"
#include "window/qt/qt_controls.h"

namespace quorvi {
namespace {

struct SeenBox {
  QMessageBox::Icon icon{};
  QString title, text;
  Qt::TextFormat format{};
  bool modal = false;
  std::size_t callsBefore = 0;  // the MIDI calls made before it was up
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
        seen.push_back({box->icon(), box->windowTitle(), box->text(), box->textFormat(),
                        box->isModal(), midi.calls.size()});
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
  frmMain form{midi, toolkit, [](std::function<void()> call) {
                 QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
               }};
  QWidget* window = nullptr;
};

TEST_F(QtForm, GeometryAndTabOrderFollowTheLayoutTable) {
  EXPECT_EQ(window->windowTitle(), "Quorvi");
  EXPECT_EQ(window->size(), QSize(562, 112));
  std::vector<QString> focusable;
  for (const test::PixelRow& c : test::kFrmMainPixels) {
    const QString name =
        c.index < 0 ? FromUtf8(c.name) : FromUtf8(c.name) + "_" + QString::number(c.index);
    QWidget* w = window->findChild<QWidget*>(name);
    ASSERT_NE(w, nullptr) << name.toStdString();
    EXPECT_EQ(w->geometry(), QRect(c.x, c.y, c.width, c.height)) << name.toStdString();
    if (c.name.starts_with("Label"))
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
}

TEST_F(QtForm, CaptionsAreAtTheDesktopsSizeUnlessTheirBoxCannotHoldThemAndNoneIsClipped) {
  const QFont desktop = QApplication::font();
  // The keys, the device list, the connect button and its label: the desktop's size.
  std::vector<QWidget*> plain = {Child<QWidget>("lstOutDevs"), Child<QWidget>("Label1"),
                                 Child<QWidget>("btnOpenOutputDevice")};
  for (int i = 0; i < 10; ++i) plain.push_back(Key(i));
  for (QWidget* w : plain)
    EXPECT_EQ(w->font().pointSizeF(), desktop.pointSizeF()) << w->objectName().toStdString();
  // Key digits as tall as a plain button's at the desktop's size.
  EXPECT_EQ(Key(3)->fontMetrics().tightBoundingRect("3").height(),
            QFontMetrics(desktop).tightBoundingRect("3").height());
  // "Chan." cannot fit 25 px at the desktop's size: smaller, but never below 7 pt.
  for (QWidget* w : window->findChildren<QWidget*>()) EXPECT_GE(w->font().pointSizeF(), 7.0);
  EXPECT_LT(Child<QLabel>("Label2")->font().pointSizeF(), desktop.pointSizeF());

  // Nothing clipped: each text inside the rectangle its style draws it in.
  for (auto* button : window->findChildren<QPushButton*>()) {
    QStyleOptionButton opt;
    opt.initFrom(button);
    const QRect inside =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), inside.width())
        << button->objectName().toStdString();
    EXPECT_LE(button->fontMetrics().height(), inside.height());
  }
  for (auto* label : window->findChildren<QLabel*>()) {
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
        << label->objectName().toStdString();
    EXPECT_LE(label->fontMetrics().height(), label->height());
  }
  auto* combo = Child<QComboBox>("Combo1");
  QStyleOptionComboBox opt;
  opt.initFrom(combo);
  const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                     QStyle::SC_ComboBoxEditField, combo);
  for (int i = 0; i < combo->count(); ++i)
    EXPECT_LE(combo->fontMetrics().horizontalAdvance(combo->itemText(i)), field.width())
        << combo->itemText(i).toStdString();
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

TEST_F(QtForm, AKeyHeldWhenABoxTakesThePointerIsReleasedOnceThere) {
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  const QPoint key0 = Key(0)->geometry().center();
  QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, key0);
  ASSERT_EQ(QApplication::focusWidget(), Key(0));
  // From the key back to the connect button and press it from the keyboard: nothing
  // is selected, so the notice box comes up and takes the pointer.
  auto seen = WithBoxes([&] {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "No device selected!");
  EXPECT_EQ(Words(), (std::vector<std::uint32_t>{0x7F0090, 0x7F0080}));
  EXPECT_FALSE(Key(0)->isDown());
  // The real release, when it comes, is not reported a second time, here or elsewhere.
  QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, key0);
  QTest::mouseRelease(Key(7), Qt::LeftButton);
  EXPECT_EQ(Words(), (std::vector<std::uint32_t>{0x7F0090, 0x7F0080}));
}

TEST_F(QtForm, AKeyHeldWhenTheWindowGoesAwayIsReleasedButClosingSendsNothing) {
  for (auto button : {Qt::LeftButton, Qt::RightButton}) QTest::mousePress(Key(4), button);
  window->hide();  // as when the window manager unmaps or minimizes it
  EXPECT_EQ(Words(), (std::vector<std::uint32_t>{0x7F0490, 0x7F0490, 0x7F0480, 0x7F0480}));
  for (auto button : {Qt::LeftButton, Qt::RightButton}) QTest::mouseRelease(Key(4), button);
  EXPECT_EQ(Words().size(), 4u);

  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  midi.calls.clear();
  QTest::mousePress(Key(6), Qt::LeftButton);
  EXPECT_TRUE(window->close());
  QTest::mouseRelease(Key(6), Qt::LeftButton);
  EXPECT_EQ(Words(), (std::vector<std::uint32_t>{0x7F0690}));  // Unload, then silence
}

// A failure that comes to the open device later (the synthesizer's load) while a key is
// held there: the key lets go on that device as the box comes up, then the device closes.
TEST_F(QtForm, AKeyHeldWhenALateFailureIsToldLetsGoOnItsDeviceBeforeTheBox) {
  Child<QListWidget>("lstOutDevs")->setCurrentRow(2);
  QTest::mouseClick(Child<QPushButton>("btnOpenOutputDevice"), Qt::LeftButton);
  const auto h = static_cast<std::int64_t>(form.connection().CurrentHandle());
  ASSERT_NE(h, 0);
  midi.errorTexts[kMidiSoundFontFailed] = "The soundfont could not be loaded (cut short): f";
  QTest::mousePress(Key(3), Qt::LeftButton);
  midi.calls.clear();
  midi.lateFailures[static_cast<OutDevHandle>(h)] = kMidiSoundFontFailed;
  const auto seen = WithBoxes([&] { midi.wake(); });  // as from the load's thread
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "The soundfont could not be loaded (cut short): f");
  const std::vector<test::MidiCall> want = {
      {"late", h}, {"text", kMidiSoundFontFailed}, {"short", h, 0x7F0380}, {"close", h}};
  EXPECT_EQ(midi.calls, want);
  EXPECT_EQ(seen[0].callsBefore, 3u) << "the Note Off came after the box";
  EXPECT_EQ(form.connection().CurrentHandle(), 0u);
  EXPECT_FALSE(Key(3)->isDown());
}

// The display gone under a held key: its Note Off first, then Unload closes the device;
// the close's error box has nowhere to go and is a line on stderr instead; Unload runs once.
TEST_F(QtForm, TheDisplayLostUnderAHeldKeyLetsItGoThenUnloadsWithoutABox) {
  Child<QListWidget>("lstOutDevs")->setCurrentRow(2);
  QTest::mouseClick(Child<QPushButton>("btnOpenOutputDevice"), Qt::LeftButton);
  const auto h = static_cast<std::int64_t>(form.connection().CurrentHandle());
  ASSERT_NE(h, 0);
  midi.closeResult = 5;
  midi.errorTexts[5] = "the port is gone";
  QTest::mousePress(Key(3), Qt::LeftButton);
  midi.calls.clear();
  testing::internal::CaptureStderr();
  const auto seen = WithBoxes([&] { toolkit.DisplayLost(); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "quorvi: Fehler: the port is gone\n");
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(midi.calls,
            (std::vector<test::MidiCall>{{"short", h, 0x7F0380}, {"close", h}, {"text", 5}}));
  EXPECT_FALSE(Key(3)->isDown());

  midi.calls.clear();
  QTest::mouseRelease(Key(3), Qt::LeftButton);
  toolkit.DisplayLost();
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(midi.calls.empty());  // the real release was let go already; Unload ran
}

// A Connect clicked while a key is held, by a click that takes no pointer (a screen
// reader's action): the key's Note Off goes to its own device before that is closed, the
// key comes up, and its real release sends nothing.
TEST_F(QtForm, AConnectWhileAKeyIsHeldEndsTheNoteOnItsDeviceFirst) {
  auto* list = Child<QListWidget>("lstOutDevs");
  list->setCurrentRow(2);  // "Port", id 1
  QTest::mouseClick(Child<QPushButton>("btnOpenOutputDevice"), Qt::LeftButton);
  const auto h = static_cast<std::int64_t>(form.connection().CurrentHandle());
  ASSERT_NE(h, 0);
  QTest::mousePress(Key(3), Qt::LeftButton);
  list->setCurrentRow(1);  // id 0, whose open fails
  midi.calls.clear();
  const auto seen = WithBoxes([&] { Child<QPushButton>("btnOpenOutputDevice")->click(); });
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(midi.calls, (std::vector<test::MidiCall>{
                            {"short", h, 0x7F0380}, {"close", h}, {"open", 0}, {"text", 4}}));
  EXPECT_FALSE(Key(3)->isDown());
  midi.calls.clear();
  QTest::mouseRelease(Key(3), Qt::LeftButton);
  EXPECT_TRUE(midi.calls.empty());
}

// frmMain that notes whether the key already looked pressed when its note went out.
class LookWatchingForm : public frmMain {
 public:
  using frmMain::frmMain;
  std::function<bool()> looksPressed;
  std::vector<bool> seen;
  void Command1_MouseDown(std::int16_t i, int b, int s, float x, float y) override {
    seen.push_back(looksPressed());
    frmMain::Command1_MouseDown(i, b, s, x, y);
  }
};

TEST(QtKeys, TheNoteGoesOutBeforeTheKeyRepaintsAndTheKeyStillLooksPressed) {
  test::FakeMidi midi;
  QtToolkit toolkit;
  LookWatchingForm form(midi, toolkit);
  QWidget* window = toolkit.Create(frmMain::Layout(), form);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  auto* key = window->findChild<QPushButton*>("Command1_2");
  form.looksPressed = [key] { return key->isDown(); };
  QTest::mousePress(key, Qt::LeftButton);
  EXPECT_EQ(form.seen, std::vector<bool>{false});
  EXPECT_TRUE(key->isDown());
  QTest::mouseRelease(key, Qt::LeftButton);
  EXPECT_FALSE(key->isDown());
  window->close();
}

// frmMain that notes its Unload, and cancels it while told to.
class UnloadWatchingForm : public frmMain {
 public:
  using frmMain::frmMain;
  int unloads = 0;
  bool cancel = false;
  void Form_Unload(int& Cancel) override {
    ++unloads;
    frmMain::Form_Unload(Cancel);
    if (cancel) Cancel = 1;
  }
};

// The program ends where Unload accepts the close, before Qt hides the window or frees
// its platform window (on Wayland, Qt 6.4's frame thread may still be inside it). Closed
// by the program and by the window system, as a compositor's close does.
TEST(QtClose, WhenUnloadedRunsOnceAfterUnloadWhileTheWindowIsStillUp) {
  const std::vector<std::pair<const char*, std::function<void(QWidget*)>>> closes = {
      {"QWidget::close", [](QWidget* w) { w->close(); }},
      {"the window system's close", [](QWidget* w) { w->windowHandle()->close(); }}};
  for (const auto& [how, close] : closes) {
    SCOPED_TRACE(how);
    test::FakeMidi midi;
    QtToolkit toolkit;
    UnloadWatchingForm form(midi, toolkit);
    struct Seen {
      int unloads;
      bool visible, platformWindow;
    };
    std::vector<Seen> seen;
    QWidget* window = toolkit.Create(frmMain::Layout(), form);
    toolkit.WhenUnloaded([&] {
      seen.push_back(
          {form.unloads, window->isVisible(), window->windowHandle()->handle() != nullptr});
    });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    form.cancel = true;
    close(window);
    EXPECT_TRUE(seen.empty());  // a cancelled Unload goes on running
    EXPECT_TRUE(window->isVisible());
    form.cancel = false;
    close(window);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].unloads, 2);
    EXPECT_TRUE(seen[0].visible);
    EXPECT_TRUE(seen[0].platformWindow);
    close(window);
    EXPECT_EQ(seen.size(), 1u);
  }
}

TEST_F(QtForm, AScreenReaderHearsTheListsByTheirLabelsAndWhatEachKeyPlays) {
  auto* list = Child<QListWidget>("lstOutDevs");
  auto* combo = Child<QComboBox>("Combo1");
  EXPECT_EQ(Child<QLabel>("Label1")->buddy(), list);
  EXPECT_EQ(Child<QLabel>("Label2")->buddy(), combo);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(list)->text(QAccessible::Name), "MIDI Devices:");
  QAccessibleInterface* channel = QAccessible::queryAccessibleInterface(combo);
  EXPECT_EQ(channel->role(), QAccessible::ComboBox);
  EXPECT_EQ(channel->text(QAccessible::Name), "Chan.");
  EXPECT_EQ(channel->text(QAccessible::Value), "1");
  for (int i = 0; i < 10; ++i) {
    QAccessibleInterface* key = QAccessible::queryAccessibleInterface(Key(i));
    EXPECT_EQ(key->text(QAccessible::Name), QString::number(i));
    EXPECT_EQ(key->text(QAccessible::Description), QString("Plays MIDI note %1").arg(i));
  }
}

TEST(QtProgramIcon, TheWindowsSizesComeFromTheBinary) {
  const QList<QSize> sizes = QtToolkit::ProgramIcon().availableSizes();
  EXPECT_EQ(sizes, (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}}));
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

// A touch screen's fingers on the window, each step one touch event as the screen sends
// it: the fingers still down are in it, unmoved.
class Fingers {
 public:
  explicit Fingers(QWindow* window) : touch_(QTest::touchEvent(window, Screen(), false)) {}
  ~Fingers() {
    for (int id : std::set<int>(down_)) Up(id, at_[id]);  // none left down for the next test
  }
  void Down(int id, QPoint at) {
    Step(id, at, [&] { touch_.press(id, at); }), down_.insert(id);
  }
  void To(int id, QPoint at) {
    Step(id, at, [&] { touch_.move(id, at); });
  }
  void Up(int id, QPoint at) {
    Step(id, at, [&] { touch_.release(id, at); }), down_.erase(id);
  }
  static QPointingDevice* Screen() {
    static QPointingDevice* const screen = QTest::createTouchDevice();
    return screen;
  }

 private:
  template <typename Act>
  void Step(int id, QPoint at, Act act) {
    for (int other : down_)
      if (other != id) touch_.stationary(other);
    act();
    at_[id] = at;
    touch_.commit();
  }
  QTest::QTouchEventSequence touch_;
  std::set<int> down_;
  std::map<int, QPoint> at_;
};

// A step of the mouse or of a finger, on a key (0-9) or on a label (kLabel), where no
// key takes the touch and Qt makes mouse events of it.
enum class Act { FingerDown, FingerTo, FingerUp, MouseDown, MouseUp, Cancel };
constexpr int kLabel = -1;
struct Step {
  Act act;
  int where = 0;
  int finger = 0;
};
struct MixCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::uint32_t> words;
};

Step FingerDown(int finger, int key) { return {Act::FingerDown, key, finger}; }
Step FingerTo(int finger, int key) { return {Act::FingerTo, key, finger}; }
Step FingerUp(int finger, int key) { return {Act::FingerUp, key, finger}; }
Step MouseDown(int key) { return {Act::MouseDown, key}; }
Step MouseUp(int key) { return {Act::MouseUp, key}; }
Step Cancel() { return {Act::Cancel}; }

// Every Note On its Note Off, whatever the mix of fingers and the mouse: a finger plays
// like a button of its own, and the mouse keeps its press and release to one key.
TEST_F(QtForm, FingersAndTheMouseTogetherEndEveryNoteTheyStart) {
  const MixCase cases[] = {
      {"a finger held while the mouse clicks another key",
       {FingerDown(0, 3), MouseDown(5), MouseUp(5), FingerUp(0, 3)},
       {0x7F0390, 0x7F0590, 0x7F0580, 0x7F0380}},
      {"the mouse held while a finger taps another key",
       {MouseDown(5), FingerDown(0, 3), FingerUp(0, 3), MouseUp(5)},
       {0x7F0590, 0x7F0390, 0x7F0380, 0x7F0580}},
      {"each let go over the other's key",
       {FingerDown(0, 3), MouseDown(5), FingerTo(0, 5), MouseUp(3), FingerUp(0, 5)},
       {0x7F0390, 0x7F0590, 0x7F0580, 0x7F0380}},
      {"a finger and the mouse on one key",
       {FingerDown(0, 4), MouseDown(4), FingerUp(0, 4), MouseUp(4)},
       {0x7F0490, 0x7F0490, 0x7F0480, 0x7F0480}},
      {"a finger slid off its key",
       {FingerDown(0, 2), FingerTo(0, 8), FingerUp(0, 8)},
       {0x7F0290, 0x7F0280}},
      {"two fingers on two keys",
       {FingerDown(0, 1), FingerDown(1, 6), FingerUp(0, 1), FingerUp(1, 6)},
       {0x7F0190, 0x7F0690, 0x7F0180, 0x7F0680}},
      {"two fingers on one key",
       {FingerDown(0, 7), FingerDown(1, 7), FingerUp(1, 7), FingerUp(0, 7)},
       {0x7F0790, 0x7F0790, 0x7F0780, 0x7F0780}},
      {"a finger on a label while the mouse holds a key",
       {MouseDown(5), FingerDown(0, kLabel), FingerUp(0, kLabel), MouseUp(5)},
       {0x7F0590, 0x7F0580}},
      {"a finger on a label, a key clicked meanwhile",
       {FingerDown(0, kLabel), MouseDown(5), MouseUp(5), FingerUp(0, kLabel)},
       {0x7F0590, 0x7F0580}},
      {"a finger on a label lifted while the mouse holds a key",
       {FingerDown(0, kLabel), MouseDown(5), FingerUp(0, kLabel), MouseUp(5)},
       {0x7F0590, 0x7F0580}},
      {"a cancel ends the fingers' notes, once; the mouse's stays",
       {FingerDown(0, 3), FingerDown(1, 6), MouseDown(8), Cancel(), MouseUp(8), FingerUp(0, 3),
        FingerUp(1, 6)},
       {0x7F0390, 0x7F0690, 0x7F0890, 0x7F0380, 0x7F0680, 0x7F0880}},
  };
  QWindow* w = window->windowHandle();
  const auto at = [&](int where) {
    return (where == kLabel ? Child<QWidget>("Label1") : Key(where))->geometry().center();
  };
  for (const MixCase& c : cases) {
    midi.calls.clear();
    ASSERT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton) << c.name;
    {
      Fingers fingers(w);
      for (const Step& s : c.steps) {
        switch (s.act) {
          case Act::FingerDown:
            fingers.Down(s.finger, at(s.where));
            break;
          case Act::FingerTo:
            fingers.To(s.finger, at(s.where));
            break;
          case Act::FingerUp:
            fingers.Up(s.finger, at(s.where));
            break;
          case Act::MouseDown:
            QTest::mousePress(w, Qt::LeftButton, {}, at(s.where));
            break;
          case Act::MouseUp:
            QTest::mouseRelease(w, Qt::LeftButton, {}, at(s.where));
            break;
          case Act::Cancel:  // as Qt tells each key its fingers are gone
            for (KeyButton* key : window->findChildren<KeyButton*>()) {
              QTouchEvent cancel(QEvent::TouchCancel, Fingers::Screen());
              QApplication::sendEvent(key, &cancel);
            }
            break;
        }
      }
    }
    EXPECT_EQ(Words(), c.words) << c.name;
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(Key(i)->isDown()) << c.name << ", key " << i;
  }
}

TEST_F(QtForm, AKeyHeldDownByAFingerLooksPressedTillTheLastLetsGo) {
  QWindow* w = window->windowHandle();
  const QPoint key6 = Key(6)->geometry().center();
  Fingers fingers(w);
  fingers.Down(0, key6);
  EXPECT_TRUE(Key(6)->isDown());
  QTest::mouseClick(w, Qt::LeftButton, {}, key6);
  EXPECT_TRUE(Key(6)->isDown());  // the finger is still on it
  fingers.Down(1, key6);
  fingers.Up(0, key6);
  EXPECT_TRUE(Key(6)->isDown());
  fingers.Up(1, key6);
  EXPECT_FALSE(Key(6)->isDown());
}

TEST_F(QtForm, AFingerAndAButtonHeldWhenABoxTakesThePointerAreLetGoOnceThere) {
  QWindow* w = window->windowHandle();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  Fingers fingers(w);
  fingers.Down(0, Key(0)->geometry().center());
  QTest::mousePress(w, Qt::RightButton, {}, Key(9)->geometry().center());
  // Connect with nothing selected, from the keyboard: the notice box.
  Child<QPushButton>("btnOpenOutputDevice")->setFocus();
  const auto seen = WithBoxes([&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(Words(), (std::vector<std::uint32_t>{0x7F0090, 0x7F0990, 0x7F0080, 0x7F0980}));
  // Their real ends, when they come, are passed over; the keys play again.
  fingers.Up(0, Key(0)->geometry().center());
  QTest::mouseRelease(w, Qt::RightButton, {}, Key(9)->geometry().center());
  fingers.Down(1, Key(1)->geometry().center());
  fingers.Up(1, Key(1)->geometry().center());
  EXPECT_EQ(Words(), (std::vector<std::uint32_t>{0x7F0090, 0x7F0990, 0x7F0080, 0x7F0980, 0x7F0190,
                                                 0x7F0180}));
}

}  // namespace
}  // namespace quorvi
