// The floor for start-up and memory: a bare Qt 6 window of the same size.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Bare");
  window.setFixedSize(562, 112);
  window.show();
  return QApplication::exec();
}
