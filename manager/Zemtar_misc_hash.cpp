// The NumberHash value of a number text.
#include <cstdint>
#include <limits>

#include "manager/Zemtar_misc.h"

std::int64_t GetNumberHash(const AnsiString& text) {
  constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
  const std::size_t n = text.size();
  std::int64_t h = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int c = static_cast<signed char>(text[i]);
    const std::size_t power = n - 1 - i;
    if (c == 0) continue;  // t = h, always in range
    // From 31^13 on, c * 31^k alone is further from zero than any sum with
    // a 64-bit h can bring back into range.
    if (power >= 13) {
      h = kLowest;
      continue;
    }
    __int128 weight = 1;
    for (std::size_t k = 0; k < power; ++k) weight *= 31;
    const __int128 t = static_cast<__int128>(c) * weight + h;
    h = (t < kLowest || t > kHighest) ? kLowest : static_cast<std::int64_t>(t);
  }
  return h;
}
