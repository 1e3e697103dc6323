#pragma once

#include <QElapsedTimer>
#include <QTest>

#include "manager/Umain.h"

namespace testing_support {

// Runs the event loop until the main window's activation timer has stopped;
// false after `timeoutMs`.
inline bool WaitForActivation(TfmMain& w, int timeoutMs = 120000) {
  QElapsedTimer clock;
  clock.start();
  while (w.KolvarTimer->isActive()) {
    if (clock.elapsed() > timeoutMs) return false;
    QTest::qWait(100);
  }
  return true;
}

}  // namespace testing_support
