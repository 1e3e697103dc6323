#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The recognition product's high-resolution stop-watch on the monotonic
// counter. Its timing operations belong to the recognition stages; here it
// holds its record and the counter's resolution shared by all stop-watches.
class StopWatchWin {
 public:
  StopWatchWin();

  // Counter ticks per millisecond, computed by the first stop-watch built.
  static inline double TicksPerMs = 0.0;
  static inline bool FrequencyKnown = false;

  unsigned char Area[16] = {};
  std::int64_t Value = 0;
  bool Flag = false;
  std::int32_t Count = 0;
};

constexpr int StopWatchCount = 30;

// The stop-watches of the recognition stages: built by the start-up after
// every unit (BuildStopWatches) and destroyed first at exit.
extern std::optional<std::array<StopWatchWin, StopWatchCount>> StopWatches;
void BuildStopWatches();
void DestroyStopWatches();
