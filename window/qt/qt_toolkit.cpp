#include "window/qt/qt_toolkit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "window/dispatch.h"
#include "window/font_fit.h"
#include "window/qt/qt_controls.h"

namespace quorvi {
namespace {

int Px(int twips) { return TwipsToPixels(twips, kBaseDpi); }

// Pixels a control needs to show text whole at size (tenths of a point).
TextExtent Measure(const QWidget* w, const CaptionBox& box, int size) {
  QFont font = w->font();
  font.setPointSizeF(size / 10.0);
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
      QStyleOptionComboBox opt;
      opt.initFrom(w);
      const QSize need = style->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(width, height));
      return {need.width(), height + 2 * frame};
    }
    default:
      return {width, height};
  }
}

// The texts as Load left them, each with its box.
std::vector<CaptionBox> TextsOf(const QWidget* window, const FormLayout& layout) {
  std::vector<CaptionBox> boxes;
  for (const ControlRow& c : layout.controls) {
    const QWidget* w = window->findChild<QWidget*>(ObjectNameOf(c));
    std::vector<QString> texts;
    if (auto* label = qobject_cast<const QLabel*>(w)) texts.push_back(label->text());
    if (auto* button = qobject_cast<const QPushButton*>(w)) texts.push_back(button->text());
    if (auto* combo = qobject_cast<const QComboBox*>(w))
      for (int i = 0; i < combo->count(); ++i) texts.push_back(combo->itemText(i));
    for (const QString& t : texts)
      boxes.push_back({c.kind, t.toStdString(), w->width(), w->height()});
  }
  return boxes;
}

class FormWindow : public QWidget {
 public:
  explicit FormWindow(FormEvents& events) : events_(events) {}

 protected:
  void closeEvent(QCloseEvent* e) override {
    int cancel = 0;
    RunHandler("Form_Unload", [&] { events_.Form_Unload(cancel); });
    if (cancel != 0)
      e->ignore();
    else
      e->accept();
  }

 private:
  FormEvents& events_;
};

}  // namespace

struct QtToolkit::Form {
  std::unique_ptr<FormWindow> window;
  std::unique_ptr<QtListBox> list;
  std::unique_ptr<QtComboBox> combo;
  QtButtonArray keys;
};

QtToolkit::QtToolkit() = default;
QtToolkit::~QtToolkit() = default;

QWidget* QtToolkit::Create(const FormLayout& layout, FormEvents& events) {
  form_ = std::make_unique<Form>();
  Form& f = *form_;
  f.window = std::make_unique<FormWindow>(events);
  QWidget* w = f.window.get();
  w->setWindowTitle(FromUtf8(layout.caption));
  w->setFixedSize(Px(layout.clientWidth), Px(layout.clientHeight));

  QWidget* previous = nullptr;  // tab order is the layout's order
  QWidget* first = nullptr;
  for (const ControlRow& c : layout.controls) {
    QWidget* made = nullptr;
    const QString text = FromUtf8(c.text);
    switch (c.kind) {
      case ControlKind::ListBox: {
        auto* list = new QListWidget(w);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        f.list = std::make_unique<QtListBox>(list);
        made = list;
        break;
      }
      case ControlKind::Label: {
        auto* label = new QLabel(text, w);
        label->setTextFormat(Qt::PlainText);
        label->setFocusPolicy(Qt::NoFocus);
        made = label;
        break;
      }
      case ControlKind::PushButton: {
        auto* button = new QPushButton(text, w);
        QObject::connect(button, &QPushButton::clicked, [&events] {
          RunHandler("btnOpenOutputDevice_Click", [&] { events.btnOpenOutputDevice_Click(); });
        });
        made = button;
        break;
      }
      case ControlKind::ButtonArrayMember: {
        const auto index = static_cast<std::int16_t>(c.index);
        auto* key = new KeyButton(
            w,
            [&events, index](int b, int s, float x, float y) {
              RunHandler("Command1_MouseDown",
                         [&] { events.Command1_MouseDown(index, b, s, x, y); });
            },
            [&events, index](int b, int s, float x, float y) {
              RunHandler("Command1_MouseUp", [&] { events.Command1_MouseUp(index, b, s, x, y); });
            });
        key->setText(text);
        key->setAutoDefault(false);
        f.keys.keys.push_back(key);
        made = key;
        break;
      }
      case ControlKind::DropDownList: {
        auto* combo = new QComboBox(w);
        combo->setEditable(false);
        f.combo = std::make_unique<QtComboBox>(combo);
        made = combo;
        break;
      }
    }
    made->setObjectName(ObjectNameOf(c));
    made->setGeometry(Px(c.left), Px(c.top), Px(c.width), Px(c.height));
    if (TakesFocus(c.kind)) {
      made->setFocusPolicy(Qt::StrongFocus);
      if (previous) QWidget::setTabOrder(previous, made);
      if (!first) first = made;
      previous = made;
    }
  }

  FormControls controls{*f.list, *f.combo, f.keys};
  RunHandler("Form_Load", [&] { events.Form_Load(controls); });
  QFont font = w->font();
  const int start = static_cast<int>(font.pointSizeF() * 10 + 0.5);
  const int size =
      FitFontSize(TextsOf(w, layout), start, 60,
                  [&](const CaptionBox& box, int tenths) { return Measure(w, box, tenths); });
  font.setPointSizeF(size / 10.0);
  w->setFont(font);
  w->show();
  if (first) first->setFocus();
  return w;
}

int QtToolkit::Run(const FormLayout& layout, FormEvents& events) {
  Create(layout, events);
  return QApplication::exec();
}

void QtToolkit::MsgBox(std::string_view text, MsgBoxIcon icon, std::string_view title) {
  QWidget* parent = form_ ? form_->window.get() : nullptr;
  QMessageBox box(icon == MsgBoxIcon::Critical ? QMessageBox::Critical : QMessageBox::Information,
                  FromUtf8(title), FromUtf8(text), QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);  // driver texts are never markup
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace quorvi
