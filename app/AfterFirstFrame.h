#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class QWidget;

// Runs a step of the start-up once `mainWindow` has painted its first frame,
// so that the operator sees the window without waiting for the step. The step
// runs earlier, before the event is delivered, when an input event of the
// operator comes first, and at the latest after `latestMs` of the message
// loop when the window is never painted (it may never be exposed). It runs
// exactly once. An exception from the step is shown as the application shows
// one and ends the message loop.
class AfterFirstFrame : public QObject {
 public:
  static constexpr int kLatestMs = 1000;

  AfterFirstFrame(QWidget& mainWindow, std::function<void()> step, int latestMs = kLatestMs);
  ~AfterFirstFrame() override;
  AfterFirstFrame(const AfterFirstFrame&) = delete;
  AfterFirstFrame& operator=(const AfterFirstFrame&) = delete;

  bool Done() const { return !step_; }
  void RunNow();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& mainWindow_;
  std::function<void()> step_;
  QTimer latest_;
  bool painted_ = false;
};
