/*
 * Places each axis letter at its chosen position; a position outside 0 to 2, or one already taken,
 * refuses the whole sequence.
 */
#include "diagnostics/Fdebug_symbolamp.h"

namespace debug_symbolamp {

std::optional<Sequence> BuildSequence(const int (&position)[3], const bool (&enabled)[3]) {
  constexpr char kAxes[3] = {'X', 'Y', 'Z'};
  Sequence seq;
  for (int axis = 0; axis < 3; ++axis) {
    const int p = position[axis];
    if (p < 0 || p > 2 || seq.axis[p] != 0) return std::nullopt;
    seq.axis[p] = kAxes[axis];
    seq.on[p] = enabled[axis];
  }
  return seq;
}

}  // namespace debug_symbolamp
