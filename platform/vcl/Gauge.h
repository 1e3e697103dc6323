#pragma once

#include <QWidget>

#include "platform/vcl/Colors.h"

namespace vcl {

// The progress gauge: a bar in ForeColor over a white ground with the
// percentage written in its middle. It redraws itself at once when its
// percentage changes, since the long handlers that move it do not return to
// the event loop.
class TCGauge : public QWidget {
  Q_OBJECT
 public:
  explicit TCGauge(QWidget* parent = nullptr);

  int MinValue() const { return min_; }
  int MaxValue() const { return max_; }
  void SetMinValue(int v) { min_ = v; }
  void SetMaxValue(int v) { max_ = v; }
  int Progress() const { return progress_; }
  void SetProgress(int value);
  int PercentDone() const;
  void SetForeColor(TColor c) { fore_ = c; }
  TColor ForeColor() const { return fore_; }
  void Refresh() { repaint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int min_ = 0;
  int max_ = 100;
  int progress_ = 0;
  TColor fore_ = clBlack;
};

}  // namespace vcl
