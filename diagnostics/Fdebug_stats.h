#pragma once

#include <array>
#include <optional>
#include <vector>

#include "foundation/Zemtar_init.h"
#include "platform/Cp1251.h"

// The debug window's once-a-second statistics step, apart from the window.
namespace debug_stats {

// One cell of the statistics grid that a step writes.
struct Cell {
  int col = 0, row = 0;
  AnsiString text;
  bool operator==(const Cell&) const = default;
};

struct Tick {
  std::vector<Cell> cells;  // in the order written; none while the window is hidden
  // The status text of each channel that is shown; none for the others.
  std::array<std::optional<AnsiString>, ChannelCount> status;
};

// The marker after a value in the statistics grid: "." or "". It moves
// between even and odd rows as the blink flag changes; the sum of
// recognitions (column 5, row 10) blinks the other way; column 6 has none.
AnsiString Marker(int col, int row, bool blink);

// The status text of a channel with F frames received and S recognition
// attempts in the current second. `settingsShown`: the settings window
// exists and is visible.
AnsiString ChannelStatusText(const TRecogChan& chan, bool blink, bool settingsShown);

// One step: inverts `blinkFlag`; for each channel that is shown (started and
// active, or with its statistics enabled) collects the grid cells (only when
// `visible`) and the status text; then zeroes every channel's per-second
// counters and the totals. The channel records must exist.
Tick StatisticsStep(bool& blinkFlag, bool visible);

}  // namespace debug_stats
