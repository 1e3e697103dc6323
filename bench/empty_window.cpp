// An empty window of the main window's size (532 x 395, as forms/fmMain.cpp
// lays it out), shown and reported through the same start-up probe as the
// program: the yardstick of bench_startup.
#include <QApplication>
#include <QWidget>

#include "app/StartupProbe.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setFixedSize(532, 395);
  window.show();
  ArmStartupProbe();
  return QApplication::exec();
}
