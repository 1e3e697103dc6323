// The spacing tests of the layouts: relative positions and sizes of the
// symbol boxes of a candidate. Each test first refuses a vector with fewer
// objects than it reads or more than the layout holds.
#include <algorithm>
#include <cstdlib>

#include "recognition/Zemtar_structs_pattern.h"
#include "recognition/Zemtar_structs_symbols.h"

namespace {

// Largest minus smallest of the values, which are sorted in place.
std::int64_t SortedRange(std::int64_t* values, std::int32_t count) {
  // Needs a count of at least 1 and leaves the caller's array sorted ascending, so heights {30,
  // 28, 31} come back as {28, 30, 31} with range 3.
  Lp_Pattern::BubbleSort(values, count);
  return values[count - 1] - values[0];
}

}  // namespace

// Measures three distances against the span from the left edge of object 0 to that of object 6 and
// names a layout type from them; the candidate passes only when that type equals Kind, so a Kind
// other than 0 or 2 never passes.
bool Lp_PatternBlr::CheckSpacing(const Lp_ObjectVect& symbols) {
  if (!SpacingCheckOn) return true;
  if (!Holds(symbols, 7)) return false;
  const SymbolBoxes s(symbols);
  const std::int64_t span = s.L(6) - s.L(0);
  const float r1 = Ratio(span, s.L(2) - s.L(0));
  const float r2 = Ratio(span, s.L(6) - s.R(3));
  // Max1 turns a touching or overlapping pair 3, 4 into a divisor of 1, so r3 becomes the whole
  // span instead of a zero or negative ratio.
  const float r3 = Ratio(span, Max1(s.L(4) - s.R(3)));
  std::int32_t type;
  // A ratio exactly on a bound, such as r1 of 2.75, fits neither branch and rejects; span 120 with
  // objects 0 to 2 covering 40 gives r1 3.0, the type 0 side.
  if (r1 < 2.75 && r2 > 2.6 && r3 > 10) type = 2;
  else if (r1 > 2.75 && r2 < 2.6 && r3 < 24) type = 0;
  else return false;
  return type == Kind;
}

bool Lp_PatternBlr1::CheckSpacing(const Lp_ObjectVect& symbols) {
  if (!SpacingCheckOn) return true;
  if (!Holds(symbols, 6)) return false;
  const SymbolBoxes s(symbols);
  const std::int64_t span = s.R(5) - s.L(0);
  const float r1 = Ratio(span, s.R(3) - s.L(0));
  const float r2 = Ratio(span, s.R(4) - s.L(2));
  const float r3 = Ratio(span, Max1(s.L(4) - s.R(3)));
  bool ok = 1.7 < r1 && r1 < 2.3 && 1.5 < r2 && r2 < 2.1 && 4 < r3 && r3 < 6.5;
  if (s.n == 7) {
    const float q1 = Ratio(span, Max1(s.R(6) - s.L(4)));
    const float q2 = Ratio(span, Max1(s.L(6) - s.R(4)));
    ok = ok && q1 <= 2.39 && q2 <= 6;
  }
  return ok;
}

bool Lp_PatternBlr3::CheckSpacing(const Lp_ObjectVect& symbols) {
  if (!SpacingCheckOn) return true;
  if (!Holds(symbols, 6)) return false;
  const SymbolBoxes s(symbols);
  const std::int64_t span = s.R(5) - s.L(0);
  const float r1 = Ratio(span, s.R(1) - s.L(0));
  const float r2 = Ratio(span, s.R(5) - s.R(3));
  const float r3 = Ratio(span, Max1(s.L(2) - s.R(1)));
  return 2.5 < r1 && r1 < 4.5 && 3 < r2 && r2 < 5 && 3 < r3 && r3 < 7;
}

// Layout L D D D L L D D D, the last digit optional.
bool Lp_PatternRus0::CheckSpacing(const Lp_ObjectVect& symbols) {
  // The alternative test is chosen before SpacingCheckOn is read; it reads that flag itself.
  if (AltSpacingCheck) return CheckSpacingAlt(symbols);
  if (!SpacingCheckOn) return true;
  if (MinSymbols > symbols.Count || MinSymbols > 16 || !Holds(symbols, 8)) return false;
  const SymbolBoxes s(symbols);
  // d is the mean box width of objects 1 to 3, rounded: widths 10, 11, 12 give 11, so each of the
  // first five gaps must lie between -1 and 10.
  const std::int64_t d = Nearest((s.R(1) - s.L(1) + s.R(2) - s.L(2) + s.R(3) - s.L(3)) / 3.0);
  for (std::int32_t i = 1; i <= 5; ++i)
    if (!(-2 < s.Gap(i) && s.Gap(i) < d)) return false;
  const std::int64_t mh = Nearest((s.H(1) + s.H(2) + s.H(3)) / 3.0);
  const bool nine = s.n == 9;
  // Objects 0, 4 and 5 may be no taller than mh, objects 6 to 8 at most one pixel taller, and none
  // shorter than half of mh: mh 21 gives a floor of Nearest(10.5) = 11.
  if (s.H(0) > mh || s.H(4) > mh || s.H(5) > mh) return false;
  if (s.H(6) > mh + 1 || s.H(7) > mh + 1 || (nine && s.H(8) > mh + 1)) return false;
  const std::int64_t hh = Nearest(mh * 0.5);
  for (std::int32_t i : {0, 4, 5, 6, 7})
    if (s.H(i) < hh) return false;
  if (nine && s.H(8) < hh) return false;
  std::int64_t digits[3] = {s.H(1), s.H(2), s.H(3)};
  return SortedRange(digits, 3) <= 4;
}

// Skips every neighbour pair with an invalid member, so gaps and pitches come only from valid
// pairs, and a row without any valid pair rejects.
bool Lp_PatternRus0::CheckSpacingAlt(const Lp_ObjectVect& symbols) {
  if (!SpacingCheckOn) return true;
  if (!Holds(symbols, 4)) return false;
  const SymbolBoxes s(symbols);
  const std::int64_t d = Nearest((s.R(1) - s.L(1) + s.R(2) - s.L(2) + s.R(3) - s.L(3)) / 3.0);
  std::int64_t pitches[16];
  std::int32_t k = 0;
  std::int64_t sum = 0;
  for (std::int32_t i = 1; i < s.n; ++i) {
    if (!s.Valid(i) || !s.Valid(i - 1)) continue;
    // A gap must be non-negative and below half of d: d 11 gives Half 5, so gaps 0 to 4 pass.
    if (!(0 <= s.Gap(i) && s.Gap(i) < Half(d))) return false;
    pitches[k] = s.L(i) - s.L(i - 1);
    sum += pitches[k++];
  }
  if (k == 0) return false;
  const std::int64_t mp = Nearest(static_cast<double>(sum) / k);
  // Pitches 12, 13, 15 give a mean of 13.33, rounded to 13, so their range 3 must stay within
  // Half(13) = 6.
  if (k >= 2 && SortedRange(pitches, k) > Half(mp)) return false;

  const std::int64_t mh = Nearest((s.H(1) + s.H(2) + s.H(3)) / 3.0);
  const std::int64_t m = Nearest(mh * 0.2);
  const std::int64_t hh = Nearest(mh * 0.5);
  // Objects 0, 4 and 5 count only when present and valid; mh 20 gives m 4 and hh 10, so their
  // heights must lie in 10 to 16.
  for (std::int32_t i : {0, 4, 5}) {
    if (i >= s.n || !s.Valid(i)) continue;
    if (s.H(i) > mh - m || s.H(i) < hh) return false;
  }
  // Truncated, not rounded: mh 20 gives 3, mh 19 gives 2 from 2.85.
  const std::int64_t t = Truncate(mh * 0.15);
  std::int64_t digits[3] = {s.H(1), s.H(2), s.H(3)};
  return SortedRange(digits, 3) <= t;
}

// Layout L L D D D D D, the last two digits a group of their own.
bool Lp_PatternRus1::CheckSpacing(const Lp_ObjectVect& symbols) {
  if (AltSpacingCheck) return CheckSpacingAlt(symbols);
  // Runs whatever SpacingCheckOn holds.
  if (MinSymbols > symbols.Count || MinSymbols > 16 || !Holds(symbols, 7)) return false;
  const SymbolBoxes s(symbols);
  const std::int64_t mh = Nearest((s.H(2) + s.H(3) + s.H(4)) / 3.0);
  // Objects 0, 1, 5 and 6 must be at least two pixels shorter than the mean of heights 2 to 4.
  for (std::int32_t i : {0, 1, 5, 6})
    if (s.H(i) > mh - 2) return false;
  std::int64_t digits[3] = {s.H(2), s.H(3), s.H(4)};
  if (SortedRange(digits, 3) > 2) return false;
  // Gaps 3 and 4 of 3 and 4 pixels give g = Nearest(3.5) = 4, so gaps 2 and 5, which bound the
  // digit group, must be 8 or more.
  const std::int64_t g = Nearest((s.Gap(3) + s.Gap(4)) * 0.5);
  return s.Gap(5) > g + 3 && s.Gap(2) > g + 3;
}

bool Lp_PatternRus1::CheckSpacingAlt(const Lp_ObjectVect& symbols) {
  if (!SpacingCheckOn) return true;
  if (!Holds(symbols, 5)) return false;
  const SymbolBoxes s(symbols);
  const std::int64_t mh = Nearest((s.H(2) + s.H(3) + s.H(4)) / 3.0);
  if (s.H(0) > mh - 2 || s.H(1) > mh - 2) return false;
  std::int64_t digits[3] = {s.H(2), s.H(3), s.H(4)};
  if (SortedRange(digits, 3) > 2) return false;
  const std::int64_t g = Nearest((s.Gap(3) + s.Gap(4)) * 0.5);
  // The gap between objects 0 and 1 stays within one pixel of g, the next gap exceeds g by more
  // than four, and neighbouring bottoms of objects 0 to 4 differ by under 3.
  if (s.Gap(1) < g - 1 || s.Gap(1) > g + 1) return false;
  if (!(s.Gap(2) > g + 4)) return false;
  for (std::int32_t i = 1; i <= 4; ++i)
    if (!(std::abs(s.B(i) - s.B(i - 1)) < 3)) return false;
  return true;
}

// Layout L D D D D L L.
bool Lp_PatternRus2::CheckSpacing(const Lp_ObjectVect& symbols) {
  if (!SpacingCheckOn) return true;
  if (MinSymbols > symbols.Count || MinSymbols > 16 || !Holds(symbols, 7)) return false;
  const SymbolBoxes s(symbols);
  std::int64_t heights[16];
  std::int32_t count = 0;
  std::int64_t sum = 0;
  // Every object after the first is averaged; with at least 7 objects there are at least 6
  // heights, so the mean never divides by zero.
  for (std::int32_t i = 1; i < s.n; ++i) {
    heights[count++] = s.H(i);
    sum += s.H(i);
  }
  const std::int64_t mh = Nearest(static_cast<double>(sum) / count);
  if (s.H(0) > mh - 2) return false;
  if (SortedRange(heights, count) > 2) return false;
  const std::int64_t g = Nearest((s.Gap(2) + s.Gap(3) + s.Gap(4)) / 3.0);
  if (!(s.Gap(5) > g + 1)) return false;
  // The span of objects 2 to 4 must reach 1.5 times the width from object 5 to object 6.
  return !(s.R(4) - s.L(2) < 1.5 * (s.R(6) - s.L(5)));
}

// Layout L D D D D D D, the last two digits a group of their own.
bool Lp_PatternRus3::CheckSpacing(const Lp_ObjectVect& symbols) {
  // Unlike Rus0 and Rus1, a cleared SpacingCheckOn skips the alternative test too.
  if (!SpacingCheckOn) return true;
  if (AltSpacingCheck) return CheckSpacingAlt(symbols);
  if (MinSymbols > symbols.Count || MinSymbols > 16 || !Holds(symbols, 7)) return false;
  const SymbolBoxes s(symbols);
  for (std::int32_t i = 1; i <= 6; ++i)
    if (s.Gap(i) < 0) return false;
  const std::int64_t mh = Nearest((s.H(1) + s.H(2) + s.H(3) + s.H(4)) / 4.0);
  for (std::int32_t i : {0, 5, 6})
    if (s.H(i) > mh - 2) return false;
  std::int64_t digits[4] = {s.H(1), s.H(2), s.H(3), s.H(4)};
  if (SortedRange(digits, 4) > 2) return false;
  const std::int64_t g = Nearest((s.Gap(2) + s.Gap(3) + s.Gap(4)) / 3.0);
  // Both gaps around the four-digit run, 1 and 5, must exceed the mean of gaps 2 to 4 by more than
  // 3.
  return s.Gap(5) > g + 3 && s.Gap(1) > g + 3;
}

// Five to seven symbols of the Rus3 layout; its caller has looked at SpacingCheckOn.
bool Lp_PatternRus3::CheckSpacingAlt(const Lp_ObjectVect& symbols) {
  if (!Holds(symbols, 5)) return false;
  const SymbolBoxes s(symbols);
  for (std::int32_t i = 1; i < s.n; ++i)
    if (s.Gap(i) < 0) return false;
  const std::int64_t mh = Nearest((s.H(1) + s.H(2) + s.H(3) + s.H(4)) / 4.0);
  // Objects 5 and 6 take part only when present, so five objects are judged on the first gap and
  // heights 0 to 4 alone.
  if (s.H(0) > mh - 2 || (s.n >= 6 && s.H(5) > mh - 2) || (s.n >= 7 && s.H(6) > mh - 2)) return false;
  std::int64_t digits[4] = {s.H(1), s.H(2), s.H(3), s.H(4)};
  if (SortedRange(digits, 4) > 2) return false;
  const std::int64_t g = Nearest((s.Gap(2) + s.Gap(3) + s.Gap(4)) / 3.0);
  if (s.n >= 6 && !(s.Gap(5) > g + 3)) return false;
  return s.Gap(1) > g + 3;
}

// Layout D D D D L L D D, the last two digits a group of their own.
bool Lp_PatternRus4::CheckSpacing(const Lp_ObjectVect& symbols) {
  if (!SpacingCheckOn) return true;
  if (MinSymbols > symbols.Count || MinSymbols > 16 || !Holds(symbols, 7)) return false;
  const SymbolBoxes s(symbols);
  for (std::int32_t i = 1; i <= 6; ++i)
    if (s.Gap(i) < 0) return false;
  // Here the taller group is objects 0 to 3, and objects 4 to 6 must be at least two pixels below
  // their mean height.
  const std::int64_t mh = Nearest((s.H(0) + s.H(1) + s.H(2) + s.H(3)) / 4.0);
  for (std::int32_t i : {4, 5, 6})
    if (s.H(i) > mh - 2) return false;
  std::int64_t digits[4] = {s.H(0), s.H(1), s.H(2), s.H(3)};
  return SortedRange(digits, 4) <= 2;
}
