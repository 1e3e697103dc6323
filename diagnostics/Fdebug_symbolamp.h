#pragma once

#include <optional>

// The order and enables of the symbol amplification that the debug window
// sends to every recogniser.
namespace debug_symbolamp {

// The arguments of SetSymbolAmp: the axis letter and its enable at each of
// the three positions of the sequence.
struct Sequence {
  char axis[3] = {};
  bool on[3] = {};
  bool operator==(const Sequence&) const = default;
};

// The sequence for the positions (0 to 2) chosen for the axes X, Y and Z and
// their enables; none unless the three positions differ, since a position
// left without an axis letter would be refused by every recogniser.
std::optional<Sequence> BuildSequence(const int (&position)[3], const bool (&enabled)[3]);

}  // namespace debug_symbolamp
