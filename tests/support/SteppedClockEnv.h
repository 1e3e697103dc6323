#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/Env.h"

namespace testing_support {

// The real clock and sleeps, with a clock that the test moves on: each sleep
// first runs `onSleep`, which may call Advance, so that a bound of minutes
// passes in moments without any wait being raced. Processes other than the
// test's keep the real clock.
class SteppedClockEnv : public platform::Env {
 public:
  std::function<void()> onSleep;

  void Advance(int milliseconds) { offsetNs_ += std::int64_t{milliseconds} * 1000000; }
  std::int64_t MonotonicNs() override { return platform::Env::MonotonicNs() + offsetNs_; }
  void SleepMs(int milliseconds) override {
    if (onSleep) onSleep();
    platform::Env::SleepMs(milliseconds);
  }

 private:
  std::atomic<std::int64_t> offsetNs_{0};
};

}  // namespace testing_support
