/*
 * Gets and sets a widget's text and background colours through its palette, turning TColor into
 * QColor when writing and back when reading.
 */
#include "platform/vcl/Colors.h"

#include <QPalette>
#include <QWidget>

namespace vcl {

void SetFontColor(QWidget* widget, TColor color) {
  QPalette p = widget->palette();
  p.setColor(QPalette::WindowText, ToQColor(color));
  p.setColor(QPalette::Text, ToQColor(color));
  p.setColor(QPalette::ButtonText, ToQColor(color));
  widget->setPalette(p);
}

TColor FontColor(const QWidget* widget) { return FromQColor(widget->palette().color(QPalette::WindowText)); }

void SetBackgroundColor(QWidget* widget, TColor color) {
  QPalette p = widget->palette();
  p.setColor(QPalette::Base, ToQColor(color));
  p.setColor(QPalette::Window, ToQColor(color));
  widget->setPalette(p);
  // Without auto-fill the widget does not paint its Window role, so the parent's ground would show
  // through a panel.
  widget->setAutoFillBackground(true);
}

TColor BackgroundColor(const QWidget* widget) { return FromQColor(widget->palette().color(QPalette::Base)); }

}  // namespace vcl
