/*
 * Checks when AfterFirstFrame runs its step: once, soon after the shown window's first frame is
 * painted; before a key reaches a window that has not yet painted; after its time runs out when no
 * frame comes; and, if the step throws, with an error box and the message loop ending with 0.
 * Window and its child hold the test's step counter by reference. Each of them records the live
 * count at the moment it paints or takes a key, so a test can tell whether the step came before or
 * after that event.
 */
#include "app/AfterFirstFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <stdexcept>

#include "tests/support/ScriptedDialogs.h"

namespace {

// A main window whose child notes, when it paints, whether the step has run,
// and which notes whether the step had run when a key reached it.
class Window : public QWidget {
 public:
  // The child gets the same counter reference plus a reference to stepsAtPaint, which it writes
  // when it paints.
  explicit Window(const int& steps) : steps_(steps), child_(this, steps, stepsAtPaint) {
    resize(300, 200);
    child_.setGeometry(10, 10, 100, 50);
  }

  // -1 means the event has not happened yet, so 0 reads as "happened before the step ran".
  int stepsAtPaint = -1;
  int stepsAtKey = -1;

 protected:
  void keyPressEvent(QKeyEvent*) override { stepsAtKey = steps_; }

 private:
  struct Child : QWidget {
    Child(QWidget* parent, const int& steps, int& atPaint) : QWidget(parent), steps(steps), atPaint(atPaint) {}
    void paintEvent(QPaintEvent*) override {
      QPainter(this).drawText(5, 20, QStringLiteral("Статус:"));
      // Only the first paint records the count, so the later repaint in the first test cannot
      // overwrite it.
      if (atPaint < 0) atPaint = steps;
    }
    const int& steps;
    int& atPaint;
  };

  const int& steps_;
  Child child_;
};

TEST(AfterFirstFrame, TheStepRunsOnceRightAfterTheMainWindowsFirstFrame) {
  int steps = 0;
  Window window(steps);
  window.show();
  // The 60000 ms time is far beyond the 5000 ms wait, so in this test only the first frame can
  // trigger the step.
  AfterFirstFrame after(
      window, [&steps] { ++steps; }, 60000);
  EXPECT_EQ(steps, 0) << "not before the message loop";
  ASSERT_TRUE(QTest::qWaitFor([&] { return steps > 0; }, 5000));
  EXPECT_EQ(window.stepsAtPaint, 0) << "the first frame was painted without waiting for the step";
  EXPECT_TRUE(after.Done());
  // A repaint after the step has run must not run it again; steps stays 1.
  window.update();
  QTest::qWait(50);
  EXPECT_EQ(steps, 1);
}

TEST(AfterFirstFrame, AKeyBeforeTheFirstFrameRunsTheStepBeforeItIsDelivered) {
  int steps = 0;
  Window window(steps);  // never shown: no frame comes
  AfterFirstFrame after(
      window, [&steps] { ++steps; }, 60000);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&window, &key);
  // 1 here means the step ran before keyPressEvent read the counter, inside the same sendEvent
  // call.
  EXPECT_EQ(window.stepsAtKey, 1);
  QApplication::sendEvent(&window, &key);
  EXPECT_EQ(steps, 1);
}

TEST(AfterFirstFrame, AWindowThatIsNeverPaintedGetsTheStepAtTheLatestAfterItsTime) {
  int steps = 0;
  Window window(steps);
  // With a 50 ms time and a window that is never shown, the time alone has to trigger the step.
  AfterFirstFrame after(
      window, [&steps] { ++steps; }, 50);
  ASSERT_TRUE(QTest::qWaitFor([&] { return steps > 0; }, 5000));
  // Waiting past the time checks that the step still ran only once.
  QTest::qWait(100);
  EXPECT_EQ(steps, 1);
}

TEST(AfterFirstFrame, AStepThatThrowsIsShownAndEndsTheMessageLoop) {
  testing_support::ScriptedDialogs dialogs;
  int steps = 0;
  Window window(steps);
  AfterFirstFrame after(
      window, [] { throw std::runtime_error("no window"); }, 10);
  QTimer guard;  // the loop ends by itself; the guard only keeps a fault from hanging the test
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  guard.start(10000);
  // 0 means the failing step ended the loop; the guard would have ended it with 1.
  EXPECT_EQ(QApplication::exec(), 0);
  ASSERT_EQ(dialogs.messages().size(), 1u);
  EXPECT_EQ(dialogs.messages()[0].icon, vcl::MsgIcon::Error);
  EXPECT_TRUE(after.Done());
}

}  // namespace
