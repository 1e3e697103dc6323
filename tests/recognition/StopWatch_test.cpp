/*
 * Checks that the clock frequency is asked for once however many stop watches are built, and that
 * the millisecond tick rate follows from it. Each case clears the known-frequency flag so that the
 * query can happen again.
 */
#include <gtest/gtest.h>

#include "platform/Env.h"
#include "recognition/Zemtar_structs.h"

namespace {

class FrequencyEnv : public platform::Env {
 public:
  explicit FrequencyEnv(std::int64_t frequency) : frequency_(frequency) {}
  std::int64_t MonotonicFrequency() override {
    ++asked;
    return frequency_;
  }
  int asked = 0;

 private:
  std::int64_t frequency_;
};

TEST(StopWatch, ResolutionIsAskedOnceForAllStopWatches) {
  struct Case {
    std::int64_t frequency;
    double ticksPerMs;
  };
  // Ticks per millisecond is the frequency divided by 1000, so 3579545 gives 3579.545 and a zero
  // frequency gives zero.
  for (const Case c : {Case{1000000000, 1000000.0}, Case{0, 0.0}, Case{3579545, 3579.545}}) {
    FrequencyEnv env(c.frequency);
    platform::ScopedEnv scoped(env);
    StopWatchWin::FrequencyKnown = false;
    BuildStopWatches();
    StopWatchWin another;
    EXPECT_EQ(env.asked, 1);
    EXPECT_DOUBLE_EQ(StopWatchWin::TicksPerMs, c.ticksPerMs);
    EXPECT_EQ((*StopWatches)[29].Value, 0);
    EXPECT_FALSE((*StopWatches)[29].Flag);
    EXPECT_EQ((*StopWatches)[29].Count, 0);
    DestroyStopWatches();
  }
  EXPECT_FALSE(StopWatches.has_value());
}

}  // namespace
