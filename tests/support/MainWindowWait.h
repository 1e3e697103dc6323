#pragma once

#include <QElapsedTimer>
#include <QTest>

#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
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

// Runs the event loop until the database server's service is in `state`;
// false after `timeoutMs`. An activation on data files of the full size ends
// before the server is ready: a test that connects then waits for 4 (running).
inline bool WaitForServiceState(int state, int timeoutMs = 60000) {
  QElapsedTimer clock;
  clock.start();
  while (GetServiceState(kDBServiceName) != state) {
    if (clock.elapsed() > timeoutMs) return false;
    QTest::qWait(100);
  }
  return true;
}

}  // namespace testing_support
