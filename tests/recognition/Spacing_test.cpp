/*
 * Drives each template's CheckSpacing over rows of boxes. Row and Lefts build a base layout, and
 * each Edit closure changes one aspect: a height, a shift of the tail, dropped boxes or an invalid
 * flag. Check applies each case to a fresh copy of the base. Spacing builds the template, calls
 * InitGeometry, then sets SpacingCheckOn and AltSpacingCheck, so each case shows one flag
 * combination. Most limits are pinned by a pair of cases on either side of the threshold.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "recognition/Zemtar_structs.h"
#include "tests/recognition/RecognitionFixtures.h"

namespace {

using recognition_test::Box;

// Boxes of the given lefts, widths and heights, all standing on the line y = 20.
std::vector<Box> Row(const std::vector<std::int32_t>& lefts, const std::vector<std::int32_t>& widths,
                     const std::vector<std::int32_t>& heights) {
  std::vector<Box> boxes;
  // Setting top to 20 minus the height keeps every bottom at 20; left 12, width 10, height 20
  // gives {12,0,22,20}.
  for (std::size_t i = 0; i < lefts.size(); ++i) boxes.push_back({lefts[i], 20 - heights[i], lefts[i] + widths[i], 20});
  return boxes;
}

// The flags are set after InitGeometry, so each call tests exactly the combination given by on and
// alt.
template <typename T>
bool Spacing(const std::vector<Box>& boxes, bool on = true, bool alt = false) {
  T pattern(nullptr, nullptr, nullptr);
  pattern.InitGeometry();
  pattern.SpacingCheckOn = on;
  pattern.AltSpacingCheck = alt;
  Lp_ObjectVect symbols;
  recognition_test::Fill(symbols, boxes);
  return pattern.CheckSpacing(symbols);
}

using Edit = std::function<void(std::vector<Box>&)>;
// Moves only the top, so the bottom line stays; Fill then takes the height from the edges.
Edit Height(std::size_t i, std::int32_t h) {
  return [=](std::vector<Box>& b) { b[i].top = b[i].bottom - h; };
}
// A negative dx closes the gap before box from. For example, Shift(1, -3) on kRus0 puts box 1 at
// 9..19, one pixel into box 0 at 0..10.
Edit Shift(std::size_t from, std::int32_t dx) {  // moves box `from` and all after it
  return [=](std::vector<Box>& b) {
    for (std::size_t i = from; i < b.size(); ++i) b[i].left += dx, b[i].right += dx;
  };
}
// Removes boxes from the end, so the last positions of the layout go first.
Edit Drop(std::size_t count) {
  return [=](std::vector<Box>& b) { b.resize(b.size() - count); };
}
Edit Invalid(std::size_t i) {
  return [=](std::vector<Box>& b) { b[i].valid = 0; };
}
// Applies a then b, in that order. In the Rus0 case "without the ninth", box 8 is raised and then
// dropped.
Edit Both(Edit a, Edit b) {
  return [=](std::vector<Box>& v) { a(v), b(v); };
}

struct Case {
  const char* name;
  Edit edit;
  bool accepted;
};

template <typename T>
void Check(const std::vector<Box>& base, const std::vector<Case>& cases, bool on = true, bool alt = false) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy per case, so the edits never reach the shared base rows.
    std::vector<Box> boxes = base;
    // A null edit tests the base layout itself.
    if (c.edit) c.edit(boxes);
    EXPECT_EQ(Spacing<T>(boxes, on, alt), c.accepted);
  }
}

// L D D D L L D D D: widths 10, gaps 2, digits 20 high, letters and the final group 16.
const std::vector<Box> kRus0 =
    Row({0, 12, 24, 36, 48, 60, 72, 84, 96}, std::vector<std::int32_t>(9, 10), {16, 20, 20, 20, 16, 16, 16, 16, 16});

TEST(Spacing, Rus0) {
  Check<Lp_PatternRus0>(kRus0,
                        {
                            {"nine symbols", nullptr, true},
                            {"eight symbols", Drop(1), true},
                            {"fewer than the minimum", Drop(2), false},
                            {"final group one above the mean height", Height(6, 21), true},
                            {"final group two above", Height(6, 22), false},
                            {"ninth symbol two above", Height(8, 22), false},
                            {"without the ninth, its height is not read", Both(Height(8, 22), Drop(1)), true},
                            // 20, 21, 21 round to 21: 22 is then one above.
                            {"rounded mean height", Both(Both(Height(2, 21), Height(3, 21)), Height(7, 22)), true},
                            {"letter above the mean", Height(4, 21), false},
                            {"letter below half the mean", Height(5, 9), false},
                            {"overlap of one pixel", Shift(1, -3), true},
                            {"overlap of two pixels", Shift(1, -4), false},
                            {"gap as wide as a digit", Shift(3, 8), false},
                            {"digit heights 4 apart", Both(Height(1, 16), Height(4, 16)), true},
                            {"digit heights 5 apart", Both(Both(Height(1, 15), Height(4, 15)), Height(0, 15)), false},
                        });
}

// The alternative accepts down to four symbols, but it rejects even one pixel of overlap. Shift(2,
// 3) makes a gap of 5 after box 1, half a digit; marking box 1 invalid removes that pair from the
// measurement.
TEST(Spacing, Rus0Alternative) {
  Check<Lp_PatternRus0>(kRus0,
                        {
                            {"nine symbols", nullptr, true},
                            {"four symbols", Drop(5), true},
                            {"three symbols", Drop(6), false},
                            {"overlap of one pixel", Shift(1, -3), false},
                            {"gap of half a digit", Shift(2, 3), false},
                            {"an invalid neighbour is not measured", Both(Shift(2, 3), Invalid(1)), true},
                            {"no valid pair",
                             [](std::vector<Box>& b) {
                               for (auto& x : b) x.valid = 0;
                             },
                             false},
                            {"letter above mean minus a fifth", Height(4, 17), false},
                            {"invalid letter is not measured", Both(Height(4, 17), Invalid(4)), true},
                        },
                        true, true);
}

// L L D D D D D: digits 20 high, letters and the last group 16; gaps 2 inside the
// groups, 7 and 6 between them.
const std::vector<Box> kRus1 =
    Row({0, 12, 29, 41, 53, 69, 81}, std::vector<std::int32_t>(7, 10), {16, 16, 20, 20, 20, 16, 16});

// kRus1 has gaps of 2 inside groups, 7 between the letters and the digits, and 6 before the last
// group. Shift(5, -1) cuts that last gap to 5, which is rejected.
TEST(Spacing, Rus1) {
  Check<Lp_PatternRus1>(kRus1, {
                                   {"seven symbols", nullptr, true},
                                   {"six symbols", Drop(1), false},
                                   {"last group gap at the limit", Shift(5, -1), false},
                                   {"letter two below the mean", Height(1, 18), true},
                                   {"letter one below", Height(1, 19), false},
                                   {"digit heights 3 apart", Height(3, 17), false},
                               });
  // The test runs with the checks switched off too, unless the alternative is asked for.
  EXPECT_FALSE(Spacing<Lp_PatternRus1>(std::vector<Box>(kRus1.begin(), kRus1.end() - 1), false, false));
  // With the checks off and the alternative asked for, even an empty list is accepted.
  EXPECT_TRUE(Spacing<Lp_PatternRus1>({}, false, true));
  // The alternative accepts five symbols but not four. It also compares the gap between the
  // letters with the gaps between the digits, and the bottoms of the boxes.
  Check<Lp_PatternRus1>(
      kRus1,
      {
          {"alternative: five symbols", Drop(2), true},
          {"alternative: four symbols", Drop(3), false},
          {"alternative: letter gap off the digit gap", Shift(1, 2), false},
          {"alternative: letter-digit gap at the limit", Shift(2, -1), false},
          {"alternative: bottoms 3 apart", [](std::vector<Box>& b) { b[2].bottom += 3, b[2].top += 3; }, false},
      },
      true, true);
}

// L D D D D L L: the six after the first all 20 high.
const std::vector<Box> kRus2 =
    Row({0, 12, 24, 36, 48, 62, 74}, std::vector<std::int32_t>(7, 10), {16, 20, 20, 20, 20, 20, 20});

// The last digit ends at 58 and the letters start at 62, a gap of 4; Shift(5, -1) leaves 3, which
// is rejected. Boxes 2 to 4 span 24..58, which is 34; letters 5 and 6 span 62..84, which is 22,
// and one more pixel fails.
TEST(Spacing, Rus2) {
  Check<Lp_PatternRus2>(kRus2, {
                                   {"seven symbols", nullptr, true},
                                   {"letter gap at the limit", Shift(5, -1), false},
                                   {"first letter too high", Height(0, 19), false},
                                   {"heights 3 apart", Height(6, 17), false},
                                   // Digits 2 to 4 span 34: letters 5 and 6 may span at most 22 (they do).
                                   {"letters too wide", [](std::vector<Box>& b) { b[6].right += 1; }, false},
                               });
  // Switched off without the alternative, an empty list is accepted.
  EXPECT_TRUE(Spacing<Lp_PatternRus2>({}, false));
}

// L D D D D D D: digits 1 to 4 20 high, the rest 16; gaps 6 between groups.
const std::vector<Box> kRus3 =
    Row({0, 16, 28, 40, 52, 68, 80}, std::vector<std::int32_t>(7, 10), {16, 20, 20, 20, 20, 16, 16});

// The first gap is 6 (0..10 to 16); Shift(1, -1) makes it 5, which is rejected. Unlike Rus0, a
// one-pixel overlap between boxes 5 and 6 also fails.
TEST(Spacing, Rus3) {
  Check<Lp_PatternRus3>(kRus3, {
                                   {"seven symbols", nullptr, true},
                                   {"five symbols", Drop(2), false},
                                   {"overlap", Shift(6, -3), false},
                                   {"first gap at the limit", Shift(1, -1), false},
                               });
  // Here the alternative accepts five symbols but not four, and it bounds the height of the sixth
  // symbol.
  Check<Lp_PatternRus3>(kRus3,
                        {
                            {"alternative: seven", nullptr, true},
                            {"alternative: five", Drop(2), true},
                            {"alternative: four", Drop(3), false},
                            {"alternative: sixth too high", Height(5, 19), false},
                        },
                        true, true);
  // Switched off, the test accepts before looking at the alternative.
  EXPECT_TRUE(Spacing<Lp_PatternRus3>({}, false, true));
}

// D D D D L L D D.
const std::vector<Box> kRus4 =
    Row({0, 12, 24, 36, 48, 60, 72, 84}, std::vector<std::int32_t>(8, 10), {20, 20, 20, 20, 16, 16, 16, 16});

// The gaps are all 2; Shift(5, -3) overlaps boxes 4 and 5 by one pixel, which Rus4 rejects.
TEST(Spacing, Rus4) {
  Check<Lp_PatternRus4>(kRus4, {
                                   {"eight symbols", nullptr, true},
                                   {"seven symbols", Drop(1), false},
                                   {"overlap", Shift(5, -3), false},
                                   {"letter too high", Height(4, 19), false},
                                   {"digits 3 apart", Height(0, 17), false},
                               });
  EXPECT_TRUE(Spacing<Lp_PatternRus4>({}, false));
}

// Boxes 20 high at top 0, given by their left and right edges only.
std::vector<Box> Lefts(const std::vector<std::pair<std::int32_t, std::int32_t>>& spans) {
  std::vector<Box> boxes;
  for (auto [l, r] : spans) boxes.push_back({l, 0, r, 20});
  return boxes;
}

// Blr0 accepts only the type 0 layout and Blr2 only type 2; float26 and r1Exact sit on the edges
// of the ratio limits.
TEST(Spacing, BlrLayoutTypes) {
  // Type 0: span 100, r1 = 100 / 24, r2 = 100 / 54, r3 = 100 / 6.
  const auto type0 = Lefts({{0, 10}, {12, 22}, {24, 34}, {36, 46}, {52, 62}, {64, 74}, {100, 104}, {106, 116}});
  // Type 2: r1 = 100 / 40, r2 = 100 / 38, r3 = 100 / 2.
  const auto type2 = Lefts({{0, 16}, {20, 36}, {40, 50}, {52, 62}, {64, 74}, {76, 86}, {100, 104}, {106, 116}});
  // r2 = 130 / 50 = 2.6 in single precision lies below the double 2.6: type 0.
  const auto float26 = Lefts({{0, 10}, {12, 22}, {24, 34}, {70, 80}, {86, 96}, {98, 108}, {130, 134}, {136, 146}});
  // r1 = 110 / 40 = 2.75 exactly fits neither type.
  const auto r1Exact = Lefts({{0, 16}, {20, 36}, {40, 50}, {52, 62}, {64, 74}, {76, 86}, {110, 114}, {116, 126}});
  EXPECT_TRUE(Spacing<Lp_PatternBlr0>(type0));
  EXPECT_FALSE(Spacing<Lp_PatternBlr2>(type0));
  EXPECT_TRUE(Spacing<Lp_PatternBlr2>(type2));
  EXPECT_FALSE(Spacing<Lp_PatternBlr0>(type2));
  EXPECT_TRUE(Spacing<Lp_PatternBlr0>(float26));
  EXPECT_FALSE(Spacing<Lp_PatternBlr0>(r1Exact));
  EXPECT_FALSE(Spacing<Lp_PatternBlr2>(r1Exact));
  // Too few objects for the boxes the test reads, and a divisor of 0.
  EXPECT_FALSE(Spacing<Lp_PatternBlr0>(std::vector<Box>(type0.begin(), type0.begin() + 6)));
  // Seven boxes that all cover 0..1 give the span 0 of the existing comment.
  EXPECT_FALSE(Spacing<Lp_PatternBlr0>(Lefts({{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}})));
  // Switched off, an empty list is accepted.
  EXPECT_TRUE(Spacing<Lp_PatternBlr0>({}, false));
}

// The seventh object adds limits on q1: removing it lifts them, and cutting the row to five
// objects rejects it.
TEST(Spacing, Blr1AndBlr3) {
  // Span 239: r1 = 239 / 120, r2 = 239 / 130, r3 = 239 / 50, q2 = 239 / 50.
  auto blr1 = Lefts({{0, 20}, {30, 50}, {60, 80}, {100, 120}, {170, 190}, {200, 239}, {240, 271}});
  EXPECT_TRUE(Spacing<Lp_PatternBlr1>(blr1));  // q1 = 239 / 101
  blr1[6].right = 270;                         // q1 = 2.39, above the double 2.39 in single precision
  EXPECT_FALSE(Spacing<Lp_PatternBlr1>(blr1));
  blr1.pop_back();  // the extra limits apply to seven objects only
  EXPECT_TRUE(Spacing<Lp_PatternBlr1>(blr1));
  blr1[3].right = 141;  // r1 = 239 / 141, below 1.7
  EXPECT_FALSE(Spacing<Lp_PatternBlr1>(blr1));
  EXPECT_FALSE(Spacing<Lp_PatternBlr1>(std::vector<Box>(blr1.begin(), blr1.begin() + 5)));

  // Span 100: r1 = 100 / 30, r2 = 100 / 25, r3 = 100 / 20.
  auto blr3 = Lefts({{0, 12}, {16, 30}, {50, 60}, {63, 75}, {77, 88}, {90, 100}});
  // Lowering r2 to exactly 5 fails, so the upper limit on r2 is exclusive.
  EXPECT_TRUE(Spacing<Lp_PatternBlr3>(blr3));
  blr3[3].right = 80;  // r2 = 5 exactly
  EXPECT_FALSE(Spacing<Lp_PatternBlr3>(blr3));
  EXPECT_TRUE(Spacing<Lp_PatternBlr3>({}, false));
}

// Rus0 has nine positions, so a tenth box is rejected with and without the alternative. Eighteen
// boxes exceed the seven positions of Rus2 and Rus3.
TEST(Spacing, MoreObjectsThanTheLayoutHoldsAreRejected) {
  std::vector<Box> ten = kRus0;
  ten.push_back({108, 4, 118, 20});
  EXPECT_FALSE(Spacing<Lp_PatternRus0>(ten));
  EXPECT_FALSE(Spacing<Lp_PatternRus0>(ten, true, true));
  std::vector<Box> eighteen;
  for (int i = 0; i < 18; ++i) eighteen.push_back({i * 12, 0, i * 12 + 10, 20});
  EXPECT_FALSE(Spacing<Lp_PatternRus2>(eighteen));
  EXPECT_FALSE(Spacing<Lp_PatternRus3>(eighteen, true, true));
}

}  // namespace
