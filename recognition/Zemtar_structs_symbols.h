#pragma once

#include <cstdint>

#include "recognition/Zemtar_structs_search.h"

// Read access to the boxes of a symbol vector in the notation of the layout
// tests: object i counted from the left, its box, stored sizes and weight.
class SymbolBoxes {
 public:
  explicit SymbolBoxes(const Lp_ObjectVect& symbols) : items_(symbols.Items.get()), n(symbols.Count) {}

  std::int32_t L(std::int32_t i) const { return items_[i].Left; }
  std::int32_t T(std::int32_t i) const { return items_[i].Top; }
  std::int32_t R(std::int32_t i) const { return items_[i].Right; }
  std::int32_t B(std::int32_t i) const { return items_[i].Bottom; }
  std::int32_t W(std::int32_t i) const { return items_[i].Width; }
  std::int32_t H(std::int32_t i) const { return items_[i].Height; }
  std::int32_t A(std::int32_t i) const { return items_[i].Weight; }
  bool Valid(std::int32_t i) const { return items_[i].Valid != 0; }
  // The free space between object i - 1 and object i (negative when they overlap).
  std::int32_t Gap(std::int32_t i) const { return L(i) - R(i - 1); }

 private:
  const Lp_Object* items_;

 public:
  const std::int32_t n;
};

inline std::int32_t Max1(std::int32_t x) { return x > 0 ? x : 1; }
// x + 0.5 truncated toward zero: the nearest integer, halves up, for x >= 0.
inline std::int32_t Nearest(double x) { return static_cast<std::int32_t>(x + 0.5); }
inline std::int32_t Half(std::int32_t x) { return x / 2; }
// A distance ratio in single precision; 0 when the divisor is 0.
inline float Ratio(std::int32_t numerator, std::int32_t divisor) {
  return divisor == 0 ? 0.0f : static_cast<float>(static_cast<double>(numerator) / divisor);
}
