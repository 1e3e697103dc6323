/*
 * Fills the tool bar with a vertical gradient above its bottom pixel row, then draws a one-pixel
 * kLowerEdge line in that row.
 */
#include "platform/vcl/ToolBar.h"

#include <QLinearGradient>
#include <QPainter>

namespace vcl {

void TToolBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int edge = height() - 1;
  QLinearGradient gradient(0, 0, 0, edge);
  gradient.setColorAt(0, kGradientTop);
  gradient.setColorAt(1, kGradientBottom);
  painter.fillRect(0, 0, width(), edge, gradient);
  painter.fillRect(0, edge, width(), 1, kLowerEdge);
}

}  // namespace vcl
