/*
 * The first stop-watch built turns the monotonic counter's frequency into ticks per millisecond;
 * the shared array exists between BuildStopWatches and DestroyStopWatches.
 */
#include "recognition/Zemtar_structs_stopwatch.h"

#include "platform/Env.h"

std::optional<std::array<StopWatchWin, StopWatchCount>> StopWatches;

StopWatchWin::StopWatchWin() {
  if (!FrequencyKnown) {
    TicksPerMs = static_cast<double>(platform::env().MonotonicFrequency()) * 0.001;
    FrequencyKnown = true;
  }
}

void BuildStopWatches() { StopWatches.emplace(); }

void DestroyStopWatches() { StopWatches.reset(); }
