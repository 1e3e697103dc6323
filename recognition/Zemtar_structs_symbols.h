#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "recognition/Zemtar_structs_search.h"

// Read access to the boxes of a symbol vector in the notation of the layout
// tests: object i counted from the left, its box, stored sizes and weight.
// The members are read as 64-bit values, so that the tests' sums and
// differences of 32-bit boxes are defined for any box; for boxes whose sums
// fit 32 bits the results are those of 32-bit arithmetic.
class SymbolBoxes {
 public:
  explicit SymbolBoxes(const Lp_ObjectVect& symbols) : items_(symbols.Items.get()), n(symbols.Count) {}

  std::int64_t L(std::int32_t i) const { return items_[i].Left; }
  std::int64_t T(std::int32_t i) const { return items_[i].Top; }
  std::int64_t R(std::int32_t i) const { return items_[i].Right; }
  std::int64_t B(std::int32_t i) const { return items_[i].Bottom; }
  std::int64_t W(std::int32_t i) const { return items_[i].Width; }
  std::int64_t H(std::int32_t i) const { return items_[i].Height; }
  std::int64_t A(std::int32_t i) const { return items_[i].Weight; }
  bool Valid(std::int32_t i) const { return items_[i].Valid != 0; }
  // The free space between object i - 1 and object i (negative when they overlap).
  std::int64_t Gap(std::int32_t i) const { return L(i) - R(i - 1); }

 private:
  const Lp_Object* items_;

 public:
  const std::int32_t n;
};

inline std::int64_t Max1(std::int64_t x) { return x > 0 ? x : 1; }
// x truncated toward zero and held to [low, high], so that the conversion is
// defined for any x.
inline std::int64_t TruncateInto(double x, std::int64_t low, std::int64_t high) {
  if (!(x > static_cast<double>(low))) return low;  // NaN too
  if (x >= static_cast<double>(high)) return high;
  return static_cast<std::int64_t>(x);
}
// x truncated toward zero; the values computed from a few boxes stay far
// inside the range held to.
inline std::int64_t Truncate(double x) { return TruncateInto(x, -(std::int64_t{1} << 62), std::int64_t{1} << 62); }
// x + 0.5 truncated toward zero: the nearest integer, halves up, for x >= 0.
inline std::int64_t Nearest(double x) { return Truncate(x + 0.5); }
inline std::int64_t Half(std::int64_t x) { return x / 2; }
// A distance ratio in single precision; 0 when the divisor is 0.
inline float Ratio(std::int64_t numerator, std::int64_t divisor) {
  return divisor == 0 ? 0.0f : static_cast<float>(static_cast<double>(numerator) / static_cast<double>(divisor));
}
// A value computed from boxes, stored back into a 32-bit box member.
inline std::int32_t ClampToInt32(std::int64_t x) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(x, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}
