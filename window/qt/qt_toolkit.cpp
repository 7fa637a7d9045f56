// SPDX-License-Identifier: MIT
#include "window/qt/qt_toolkit.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <map>
#if defined(QUORVI_HAVE_XCB)
#include <xcb/xcb.h>
#endif

#include "window/dispatch.h"
#include "window/font_fit.h"
#include "window/qt/qt_controls.h"

namespace quorvi {
namespace {

int Px(int twips) { return TwipsToPixels(twips, kBaseDpi); }

constexpr int kSmallestSize = 70;  // tenths of a point

// Pixels a control needs to show text whole at size (tenths of a point) and spacing.
TextExtent Measure(const QWidget* w, const CaptionBox& box, int size, double spacing) {
  QFont font = w->font();
  font.setPointSizeF(size / 10.0);
  if (spacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  const QFontMetrics fm(font);
  const int width = fm.horizontalAdvance(QString::fromStdString(box.text));
  const int height = fm.height();
  const QStyle* style = w->style();
  const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth);
  switch (box.kind) {
    case ControlKind::PushButton:
    case ControlKind::ButtonArrayMember:
      return {width + style->pixelMetric(QStyle::PM_ButtonMargin) + 2 * frame, height + 2 * frame};
    case ControlKind::DropDownList: {
      // The text goes into the field beside the arrow, a pixel clear of each side.
      QStyleOptionComboBox opt;
      opt.initFrom(w);
      const QRect field =
          style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, w);
      return {width + 2 + w->width() - field.width(), height + w->height() - field.height()};
    }
    default:
      return {width, height};
  }
}

// The texts a control shows, as Load left them.
std::vector<QString> TextsOf(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return {label->text()};
  if (auto* button = qobject_cast<const QPushButton*>(w)) return {button->text()};
  std::vector<QString> texts;
  if (auto* combo = qobject_cast<const QComboBox*>(w))
    for (int i = 0; i < combo->count(); ++i) texts.push_back(combo->itemText(i));
  return texts;
}

// True when the texts fit at size without measuring them: every character no
// wider than the font's widest.
bool SurelyFits(const QWidget* w, const std::vector<CaptionBox>& texts, int size) {
  QFont font = w->font();
  font.setPointSizeF(size / 10.0);
  const int widest = QFontMetrics(font).maxWidth();
  return std::all_of(texts.begin(), texts.end(), [&](const CaptionBox& t) {
    const TextExtent frame = Measure(w, {t.kind, "", t.width, t.height}, size, 0);
    const auto characters = static_cast<int>(QString::fromStdString(t.text).size());
    return frame.width + characters * widest <= t.width && frame.height <= t.height;
  });
}

// A drop-down named by its label. Qt's own interface names a drop-down by its current
// text on Linux, so a screen reader would call the channel list "1". Its value is its
// text (a screen reader reads a closed drop-down's value there), and a change of it
// while the drop-down is closed is told as the focus of the chosen entry, which the
// reader then says (Qt's own change event names no entry).
class NamedComboAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit NamedComboAccessible(QComboBox* combo)
      : QAccessibleWidget(combo, QAccessible::ComboBox) {}
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return combo()->currentText();
    return QAccessibleWidget::text(t);  // Name: the accessible name
  }
  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && child->object() == combo()->view() ? 0 : -1;
  }

  // The shown text, read-only, with no caret or selection of its own.
  QString text(int start, int end) const override {
    return combo()->currentText().mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(combo()->currentText().size()); }
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

 private:
  QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

// Tells a screen reader of the entry a closed drop-down now shows (see NamedComboAccessible).
void TellChosenEntry(QComboBox* combo, int index) {
  QAbstractItemView* view = combo->view();
  if (index < 0 || !combo->hasFocus() || view->isVisible() || !QAccessible::isActive()) return;
  view->selectionModel()->setCurrentIndex(combo->model()->index(index, 0),
                                          QItemSelectionModel::ClearAndSelect);
  QAccessibleEvent focus(view, QAccessible::Focus);
  focus.setChild(index);
  QAccessible::updateAccessibility(&focus);
}

// Sends what is queued for the display now rather than when the event loop next waits.
void FlushToDisplay() {
#if defined(QUORVI_HAVE_XCB)
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr) xcb_flush(connection);
#endif
}

QAccessibleInterface* NamedCombos(const QString& className, QObject* object) {
  auto* combo = qobject_cast<QComboBox*>(object);
  if (className != QLatin1String("QComboBox") || !combo || combo->accessibleName().isEmpty())
    return nullptr;
  return new NamedComboAccessible(combo);
}

class FormWindow : public QWidget {
 public:
  FormWindow(FormEvents& events, QtButtonArray& keys, const std::function<void()>& whenUnloaded)
      : events_(events), keys_(keys), whenUnloaded_(whenUnloaded) {}

  // Only the platform window hears of a modal box or an unmap.
  void Watch() { windowHandle()->installEventFilter(this); }

  // The display is gone: the window cannot close as a window does, and Unload cannot be
  // cancelled. The held keys end first, as when a box takes the pointer.
  void Abandon() {
    if (unloaded_) return;
    keys_.LetGo();
    int cancel = 0;
    RunHandler("Form_Unload", [&] { events_.Form_Unload(cancel); });
    unloaded_ = true;
  }

 protected:
  void closeEvent(QCloseEvent* e) override {
    if (unloaded_) {
      e->accept();
      return;
    }
    int cancel = 0;
    RunHandler("Form_Unload", [&] { events_.Form_Unload(cancel); });
    if (cancel != 0) {
      e->ignore();
    } else {
      keys_.Forget();  // nothing is sent after Unload
      unloaded_ = true;
      e->accept();
      if (whenUnloaded_) whenUnloaded_();
    }
  }
  void hideEvent(QHideEvent*) override { keys_.LetGo(); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::WindowBlocked ||
        (e->type() == QEvent::Expose && !windowHandle()->isExposed()))
      keys_.LetGo();
    // Qt keeps one pointer grab for the mouse and for the mouse it makes of a touch off
    // the keys: that touch takes the grab from a key the mouse holds, and the key's real
    // release would never come.
    if ((e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease) &&
        static_cast<QMouseEvent*>(e)->source() == Qt::MouseEventSynthesizedByQt)
      keys_.LetGoButtons();
    return false;
  }

 private:
  FormEvents& events_;
  QtButtonArray& keys_;
  const std::function<void()>& whenUnloaded_;
  bool unloaded_ = false;
};

}  // namespace

struct QtToolkit::Form {
  Form(FormEvents& e, const std::function<void()>& whenUnloaded)
      : events(e), window(std::make_unique<FormWindow>(e, keys, whenUnloaded)) {}

  // One widget per row, placed by its twips, in the table's tab order.
  void MakeControls(const FormLayout& layout);
  QWidget* MakeControl(const ControlRow& c);
  // Each label names its control for screen readers.
  void NameByLabels(const FormLayout& layout);
  // Shows the window, then gives each caption the largest size at which it fits.
  void Show(const FormLayout& layout);
  void FitCaptions(const FormLayout& layout);

  FormEvents& events;
  QtButtonArray keys;
  std::unique_ptr<FormWindow> window;
  std::unique_ptr<QtListBox> list;
  std::unique_ptr<QtComboBox> combo;
  QWidget* first = nullptr;  // takes the focus at start
};

void QtToolkit::Form::MakeControls(const FormLayout& layout) {
  window->setWindowTitle(FromUtf8(layout.caption));
  // A fixed size: no maximize button, and min = max, so that a tiling compositor floats it.
  window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  window->setFixedSize(Px(layout.clientWidth), Px(layout.clientHeight));
  QWidget* previous = nullptr;
  for (const ControlRow& c : layout.controls) {
    QWidget* made = MakeControl(c);
    made->setObjectName(ObjectNameOf(c));
    made->setGeometry(Px(c.left), Px(c.top), Px(c.width), Px(c.height));
    if (!TakesFocus(c.kind)) continue;
    made->setFocusPolicy(Qt::StrongFocus);
    if (previous) QWidget::setTabOrder(previous, made);
    if (!first) first = made;
    previous = made;
  }
}

QWidget* QtToolkit::Form::MakeControl(const ControlRow& c) {
  QWidget* parent = window.get();
  const QString text = FromUtf8(c.text);
  switch (c.kind) {
    case ControlKind::ListBox: {
      auto* made = new DeviceList(parent);
      made->setSelectionMode(QAbstractItemView::SingleSelection);
      list = std::make_unique<QtListBox>(made);
      return made;
    }
    case ControlKind::Label: {
      auto* made = new QLabel(text, parent);
      made->setTextFormat(Qt::PlainText);
      made->setFocusPolicy(Qt::NoFocus);
      return made;
    }
    case ControlKind::PushButton: {
      auto* made = new QPushButton(text, parent);
      QObject::connect(made, &QPushButton::clicked, [&e = events] {
        RunHandler("btnOpenOutputDevice_Click", [&] { e.btnOpenOutputDevice_Click(); });
      });
      return made;
    }
    case ControlKind::ButtonArrayMember: {
      const auto index = static_cast<std::int16_t>(c.index);
      auto* made = new KeyButton(
          parent,
          [&e = events, index](int b, int s, float x, float y) {
            RunHandler("Command1_MouseDown", [&] { e.Command1_MouseDown(index, b, s, x, y); });
          },
          [&e = events, index](int b, int s, float x, float y) {
            RunHandler("Command1_MouseUp", [&] { e.Command1_MouseUp(index, b, s, x, y); });
          });
      made->setText(text);
      made->setAutoDefault(false);
      keys.keys.push_back(made);
      return made;
    }
    case ControlKind::DropDownList: {
      auto* made = new QComboBox(parent);
      made->setEditable(false);
      QObject::connect(made, &QComboBox::currentIndexChanged,
                       [made](int index) { TellChosenEntry(made, index); });
      combo = std::make_unique<QtComboBox>(made);
      return made;
    }
  }
  return nullptr;
}

void QtToolkit::Form::NameByLabels(const FormLayout& layout) {
  for (const ControlRow& c : layout.controls) {
    const ControlRow* named = LabelledControl(layout.controls, c);
    if (!named) continue;
    auto* label = window->findChild<QLabel*>(ObjectNameOf(c));
    auto* target = window->findChild<QWidget*>(ObjectNameOf(*named));
    label->setBuddy(target);
    target->setAccessibleName(label->text());  // a drop-down's would be its current text
    // A drop-down's entries are told from its list: the list carries the label too.
    if (auto* combo = qobject_cast<QComboBox*>(target))
      combo->view()->setAccessibleName(label->text());
  }
}

void QtToolkit::Form::Show(const FormLayout& layout) {
  // Showing the filled list lays out its items, and that loads the fonts: the window is
  // mapped first, and the list and the fitted captions are in place before it is painted.
  QWidget* listView = list ? list->widget() : nullptr;
  if (listView) listView->hide();
  window->show();
  FlushToDisplay();
  if (listView) listView->show();
  window->Watch();
  FitCaptions(layout);
  if (first) first->setFocus();
}

void QtToolkit::Form::FitCaptions(const FormLayout& layout) {
  const QFont base = window->font();
  if (base.pointSizeF() <= 0) return;  // a pixel-sized font: nothing to step through
  const int start = static_cast<int>(base.pointSizeF() * 10 + 0.5);
  // A button array's members share one font, so that the keys look alike.
  std::map<std::string_view, std::vector<const ControlRow*>> groups;
  for (const ControlRow& c : layout.controls)
    if (c.kind != ControlKind::ListBox) groups[c.name].push_back(&c);
  for (const auto& [name, rows] : groups) {
    std::vector<QWidget*> widgets;
    std::vector<CaptionBox> texts;
    for (const ControlRow* r : rows) {
      QWidget* w = window->findChild<QWidget*>(ObjectNameOf(*r));
      widgets.push_back(w);
      for (const QString& t : TextsOf(w))
        texts.push_back({r->kind, t.toStdString(), w->width(), w->height()});
    }
    const QWidget* w = widgets.front();
    if (SurelyFits(w, texts, start)) continue;
    const CaptionFont fit =
        FitCaption(texts, start, kSmallestSize,
                   [w](auto& box, int size, double s) { return Measure(w, box, size, s); });
    if (fit == CaptionFont{start, 0}) continue;
    QFont font = base;
    font.setPointSizeF(fit.size / 10.0);
    if (fit.spacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, fit.spacing);
    for (QWidget* member : widgets) member->setFont(font);
  }
}

QtToolkit::QtToolkit() {
  static const bool installed = (QAccessible::installFactory(NamedCombos), true);
  (void)installed;
}
QtToolkit::~QtToolkit() = default;

QWidget* QtToolkit::Create(const FormLayout& layout, FormEvents& events) {
  form_ = std::make_unique<Form>(events, whenUnloaded_);
  form_->MakeControls(layout);
  form_->NameByLabels(layout);
  FormControls controls{*form_->list, *form_->combo, form_->keys};
  RunHandler("Form_Load", [&] { events.Form_Load(controls); });
  form_->Show(layout);
  return form_->window.get();
}

int QtToolkit::Run(const FormLayout& layout, FormEvents& events) {
  Create(layout, events);
  return QApplication::exec();
}

void QtToolkit::Close() {
  if (!form_) return;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QDialog*>(top); box && box->isVisible()) box->reject();
  // Once the boxes' loops have ended, so that no handler goes on after Unload.
  QMetaObject::invokeMethod(form_->window.get(), &QWidget::close, Qt::QueuedConnection);
}

void QtToolkit::DisplayLost() {
  displayLost_ = true;
  if (form_) form_->window->Abandon();
}

QIcon QtToolkit::ProgramIcon() {
  // The window's own sizes: every one given is decoded and handed to the window manager
  // at start, and the desktop takes its larger sizes from the installed theme icon.
  QIcon icon;
  for (const int size : {16, 32, 48, 64}) {
    QImageReader png(QStringLiteral(":/icons/%1x%1/org.quorvi.Quorvi.png").arg(size), "PNG");
    png.setAutoDetectImageFormat(false);  // else every image plugin is loaded to be asked first
    icon.addPixmap(QPixmap::fromImage(png.read()));
  }
  return icon;
}

void QtToolkit::MsgBox(std::string_view text, MsgBoxIcon icon, std::string_view title) {
  if (displayLost_) {  // nowhere to show it; its text is still told
    std::fprintf(stderr, "quorvi: %.*s %.*s\n", static_cast<int>(title.size()), title.data(),
                 static_cast<int>(text.size()), text.data());
    return;
  }
  QWidget* parent = form_ ? form_->window.get() : nullptr;
  QMessageBox box(icon == MsgBoxIcon::Critical ? QMessageBox::Critical : QMessageBox::Information,
                  FromUtf8(title), FromUtf8(text), QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);  // driver texts are never markup
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace quorvi
