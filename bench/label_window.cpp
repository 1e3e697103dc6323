// The empty window of bench/startup with one label that measures its text,
// as the main window's labels do: what the first text of any window costs
// (fontconfig's configuration, a font, the shaping), shown and reported
// through the same start-up probe.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "app/StartupProbe.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setFixedSize(532, 395);
  auto* label = new QLabel(QString::fromUtf8("Статус:"), &window);  // owned by the window
  label->adjustSize();
  label->move(11, 12);
  window.show();
  ArmStartupProbe();
  return QApplication::exec();
}
