// The empty window of bench/startup with one label in each font that the main
// window's first frame loads: the labels' bold 8 points, the tool buttons'
// semi-condensed bold, the name field's 9 points, and the application's font,
// in which a line edit lays out its text before it takes its own. What the
// main window's text costs before any of its widgets, shown and reported
// through the same start-up probe.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "app/StartupProbe.h"
#include "forms/FormUtil.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setFixedSize(532, 395);
  QFont condensed = forms::FormFont(8, true);
  condensed.setStretch(QFont::SemiCondensed);
  const QFont fonts[] = {forms::FormFont(8, true), condensed, forms::FormFont(9), QApplication::font()};
  int y = 12;
  for (const QFont& font : fonts) {
    auto* label = new QLabel(QString::fromUtf8("Статус:"), &window);  // owned by the window
    label->setFont(font);
    label->adjustSize();
    label->move(11, y);
    y += 24;
  }
  window.show();
  ArmStartupProbe();
  return QApplication::exec();
}
