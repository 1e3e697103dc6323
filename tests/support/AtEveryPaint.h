#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <functional>
#include <utility>

namespace testing_support {

// Runs `step` at every paint of the widget, for as long as the object lives.
class AtEveryPaint : public QObject {
 public:
  AtEveryPaint(QWidget& w, std::function<void()> step) : step_(std::move(step)) { w.installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) step_();
    return false;
  }

 private:
  std::function<void()> step_;
};

}  // namespace testing_support
