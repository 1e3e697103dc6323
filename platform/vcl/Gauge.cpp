/*
 * Draws a progress bar whose fill and centred percentage come from progress_ within min_..max_.
 * SetProgress clamps the value and repaints at once, but only when the whole percentage changes.
 */
#include "platform/vcl/Gauge.h"

#include <QPainter>

namespace vcl {

TCGauge::TCGauge(QWidget* parent) : QWidget(parent) {}

int TCGauge::PercentDone() const {
  // The sum is done in 64 bits so wide bounds cannot overflow, and an empty or inverted range
  // reads as 0%. Example: min 0, max 200 and progress 150 give 75.
  const long long span = static_cast<long long>(max_) - min_;
  if (span <= 0) return 0;
  return static_cast<int>((static_cast<long long>(progress_) - min_) * 100 / span);
}

void TCGauge::SetProgress(int value) {
  if (value < min_) value = min_;
  if (value > max_) value = max_;
  if (value == progress_) return;
  const int before = PercentDone();
  progress_ = value;
  if (PercentDone() != before) repaint();
}

void TCGauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  p.fillRect(r, Qt::white);
  const long long span = static_cast<long long>(max_) - min_;
  // Example: progress 50 of 0..100 on a 200-pixel gauge fills 100 pixels.
  const int filled = span > 0 ? static_cast<int>((progress_ - min_) * static_cast<long long>(r.width()) / span) : 0;
  p.fillRect(QRect(r.left(), r.top(), filled, r.height()), ToQColor(fore_));
  const QString text = QString::number(PercentDone()) + QLatin1Char('%');
  // The text is drawn in the fore colour over the ground and white over the bar.
  p.setPen(ToQColor(fore_));
  p.drawText(r, Qt::AlignCenter, text);
  // The clip repaints the same text in white only where it overlaps the bar.
  p.setClipRect(QRect(r.left(), r.top(), filled, r.height()));
  p.setPen(Qt::white);
  p.drawText(r, Qt::AlignCenter, text);
  p.setClipping(false);
  p.setPen(Qt::black);
  p.drawRect(r.adjusted(0, 0, -1, -1));
}

}  // namespace vcl
