// Symbol boxes at the ends of the 32-bit range: every layout check and box
// adjustment computes with them without overflow (the sanitizer build stops
// at the first), and decides as the arithmetic of whole numbers says: a plate
// moved to either end of the range, or stretched across all of it where only
// ratios count, is decided as it is where plates usually lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "recognition/Zemtar_structs.h"

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Every member of an object as it is stored (no size is derived from the box).
struct Object {
  std::int32_t left, top, right, bottom, width, height, weight;
};
using Objects = std::vector<Object>;

void Fill(Lp_ObjectVect& symbols, const Objects& objects) {
  symbols.Free();
  symbols.Alloc(static_cast<std::int32_t>(objects.size()));
  for (std::size_t i = 0; i < objects.size(); ++i) {
    Lp_Object& o = symbols.Items[i];
    const Object& b = objects[i];
    o.Left = b.left, o.Top = b.top, o.Right = b.right, o.Bottom = b.bottom;
    o.Width = b.width, o.Height = b.height, o.Weight = b.weight;
    o.Valid = 1;
  }
}

// Ordinary boxes of these lefts and rights, `heights` high, standing on y = 20.
Objects Row(const std::vector<std::pair<std::int32_t, std::int32_t>>& spans, const std::vector<std::int32_t>& heights) {
  Objects objects;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const auto [l, r] = spans[i];
    const std::int32_t h = heights.empty() ? 20 : heights[i];
    objects.push_back({l, 20 - h, r, 20, r - l, h, 100});
  }
  return objects;
}

// Boxes of width 10 at these lefts.
Objects Lefts(const std::vector<std::int32_t>& lefts, const std::vector<std::int32_t>& heights) {
  std::vector<std::pair<std::int32_t, std::int32_t>> spans;
  for (const std::int32_t l : lefts) spans.emplace_back(l, l + 10);
  return Row(spans, heights);
}

template <typename T>
std::unique_ptr<T> Pattern(bool alt = false) {
  auto p = std::make_unique<T>(nullptr, nullptr, nullptr);
  p->InitGeometry();
  p->SpacingCheckOn = true;
  p->AltSpacingCheck = alt;
  return p;
}

using Decide = std::function<bool(const Objects&)>;

// The weight that marks an object as no symbol of the candidate.
constexpr std::int32_t kForeign = 7;

template <typename T>
Decide Spacing(bool alt = false) {
  return [alt](const Objects& objects) {
    Lp_ObjectVect symbols;
    Fill(symbols, objects);
    return Pattern<T>(alt)->CheckSpacing(symbols);
  };
}

template <typename T>
Decide ObjectTest() {
  return [](const Objects& objects) {
    Lp_ObjectVect symbols;
    Fill(symbols, objects);
    // The symbols are the boxes of any weight but kForeign; the others lie around them.
    std::vector<std::int32_t> selection;
    for (const Object& o : objects) selection.push_back(o.weight == kForeign ? 0 : 1);
    return Pattern<T>()->CheckObjects(selection.data(), symbols);
  };
}

Decide CountTest() {
  return [](const Objects& objects) {
    Lp_ObjectVect symbols;
    Fill(symbols, objects);
    return Pattern<Lp_PatternRus0>()->CheckCount(true, symbols);
  };
}

struct Plate {
  std::string name;
  Decide decide;
  Objects objects;
  bool accepted;  // where it lies
};

// Plates of every check, each accepted or rejected by a margin of a few
// pixels or a ratio.
std::vector<Plate> OrdinaryPlates() {
  const Objects rus0 = Lefts({0, 12, 24, 36, 48, 60, 72, 84, 96}, {16, 20, 20, 20, 16, 16, 16, 16, 16});
  Objects rus0Tall = rus0;
  rus0Tall[6].top -= 6, rus0Tall[6].height += 6;
  // The second box overlaps the first by a pixel.
  Objects rus0Overlap = rus0;
  rus0Overlap[1].left -= 3, rus0Overlap[1].right -= 3;
  const Objects rus1 = Lefts({0, 12, 29, 41, 53, 69, 81}, {16, 16, 20, 20, 20, 16, 16});
  Objects rus1Close = rus1;
  for (std::size_t i = 2; i < rus1Close.size(); ++i) rus1Close[i].left -= 4, rus1Close[i].right -= 4;
  const Objects rus2 = Lefts({0, 12, 24, 36, 48, 62, 74}, {16, 20, 20, 20, 20, 20, 20});
  const Objects rus3 = Lefts({0, 16, 28, 40, 52, 68, 80}, {16, 20, 20, 20, 20, 16, 16});
  Objects rus3Overlap = rus3;
  rus3Overlap[3].left -= 3;
  const Objects rus4 = Lefts({0, 12, 24, 36, 48, 60, 72, 84}, {20, 20, 20, 20, 16, 16, 16, 16});
  const Objects blr0 = Row({{0, 10}, {12, 22}, {24, 34}, {36, 46}, {52, 62}, {64, 74}, {100, 104}, {106, 116}}, {});
  const Objects blr2 = Row({{0, 16}, {20, 36}, {40, 50}, {52, 62}, {64, 74}, {76, 86}, {100, 104}, {106, 116}}, {});
  const Objects blr1 = Row({{0, 20}, {30, 50}, {60, 80}, {100, 120}, {170, 190}, {200, 239}, {240, 271}}, {});
  const Objects blr3 = Row({{0, 12}, {16, 30}, {50, 60}, {63, 75}, {77, 88}, {90, 100}}, {});
  const Objects eight = Lefts({0, 12, 24, 36, 48, 60, 72, 84}, {});
  Objects eightWide = eight;
  eightWide[7].right = 100, eightWide[7].width = 16;
  // Symbols at 40 .. 86 and 140 .. 162; a symbol-like object before the first.
  const Objects blr1Objects = Row({{40, 50}, {52, 62}, {64, 74}, {76, 86}, {140, 150}, {152, 162}}, {});
  Objects blr1Foreign = blr1Objects;
  blr1Foreign.insert(blr1Foreign.begin(), Object{20, 2, 28, 14, 8, 12, kForeign});
  const Objects blr3Objects = Row({{0, 10}, {12, 22}, {60, 70}, {72, 82}, {84, 94}, {96, 106}}, {});
  Objects blr3Foreign = blr3Objects;
  blr3Foreign.insert(blr3Foreign.begin() + 2, Object{30, 5, 34, 10, 4, 5, kForeign});
  return {
      {"Rus0", Spacing<Lp_PatternRus0>(), rus0, true},
      {"Rus0, a final digit 6 taller", Spacing<Lp_PatternRus0>(), rus0Tall, false},
      {"Rus0, overlapping by a pixel", Spacing<Lp_PatternRus0>(), rus0Overlap, true},
      {"Rus0 alternative", Spacing<Lp_PatternRus0>(true), rus0, true},
      {"Rus0 alternative, overlapping by a pixel", Spacing<Lp_PatternRus0>(true), rus0Overlap, false},
      {"Rus1", Spacing<Lp_PatternRus1>(), rus1, true},
      {"Rus1, letters too close", Spacing<Lp_PatternRus1>(), rus1Close, false},
      {"Rus1 alternative", Spacing<Lp_PatternRus1>(true), rus1, true},
      {"Rus2", Spacing<Lp_PatternRus2>(), rus2, true},
      {"Rus3", Spacing<Lp_PatternRus3>(), rus3, true},
      {"Rus3, overlapping digits", Spacing<Lp_PatternRus3>(), rus3Overlap, false},
      {"Rus3 alternative", Spacing<Lp_PatternRus3>(true), rus3, true},
      {"Rus4", Spacing<Lp_PatternRus4>(), rus4, true},
      {"Blr0", Spacing<Lp_PatternBlr0>(), blr0, true},
      {"Blr0 given type 2", Spacing<Lp_PatternBlr0>(), blr2, false},
      {"Blr2", Spacing<Lp_PatternBlr2>(), blr2, true},
      {"Blr1", Spacing<Lp_PatternBlr1>(), blr1, true},
      {"Blr3", Spacing<Lp_PatternBlr3>(), blr3, true},
      {"Blr3 given Blr1", Spacing<Lp_PatternBlr3>(), blr1, false},
      {"Blr1 objects", ObjectTest<Lp_PatternBlr1>(), blr1Objects, true},
      {"Blr1 objects, one before the first", ObjectTest<Lp_PatternBlr1>(), blr1Foreign, false},
      {"Blr3 objects", ObjectTest<Lp_PatternBlr3>(), blr3Objects, true},
      {"Blr3 objects, one between the second and third", ObjectTest<Lp_PatternBlr3>(), blr3Foreign, false},
      {"Rus0 count", CountTest(), eight, true},                        // the first six span 70 of 94
      {"Rus0 count, a wide last box", CountTest(), eightWide, false},  // 70 of 100
  };
}

// Every box moved by (dx, dy).
Objects Moved(Objects objects, std::int64_t dx, std::int64_t dy) {
  for (Object& o : objects) {
    o.left = static_cast<std::int32_t>(o.left + dx), o.right = static_cast<std::int32_t>(o.right + dx);
    o.top = static_cast<std::int32_t>(o.top + dy), o.bottom = static_cast<std::int32_t>(o.bottom + dy);
  }
  return objects;
}

std::int32_t Lowest(const Objects& objects, bool x) {
  std::int32_t low = kMax;
  for (const Object& o : objects) low = std::min(low, x ? std::min(o.left, o.right) : std::min(o.top, o.bottom));
  return low;
}
std::int32_t Highest(const Objects& objects, bool x) {
  std::int32_t high = kMin;
  for (const Object& o : objects) high = std::max(high, x ? std::max(o.left, o.right) : std::max(o.top, o.bottom));
  return high;
}

TEST(ExtremeBoxes, PlatesAtEitherEndOfTheRangeAreDecidedAsWherePlatesLie) {
  for (const Plate& p : OrdinaryPlates()) {
    SCOPED_TRACE(p.name);
    ASSERT_EQ(p.decide(p.objects), p.accepted);
    const Objects top =
        Moved(p.objects, std::int64_t{kMax} - Highest(p.objects, true), std::int64_t{kMax} - Highest(p.objects, false));
    EXPECT_EQ(p.decide(top), p.accepted) << "at the top";
    // The object tests take halves of sums of tops and bottoms, truncated
    // toward zero: below zero they round the other way.
    if (p.name.find("objects") != std::string::npos) continue;
    const Objects bottom =
        Moved(p.objects, std::int64_t{kMin} - Lowest(p.objects, true), std::int64_t{kMin} - Lowest(p.objects, false));
    EXPECT_EQ(p.decide(bottom), p.accepted) << "at the bottom";
  }
}

TEST(ExtremeBoxes, BlrPlatesStretchedAcrossTheWholeRangeKeepTheirRatios) {
  for (const Plate& p : OrdinaryPlates()) {
    if (p.name.rfind("Blr", 0) != 0 || p.name.find("objects") != std::string::npos) continue;
    SCOPED_TRACE(p.name);
    const std::int64_t factor = (std::int64_t{kMax} - kMin) / Highest(p.objects, true);
    Objects stretched = p.objects;
    for (Object& o : stretched) {
      o.left = static_cast<std::int32_t>(kMin + factor * o.left);
      o.right = static_cast<std::int32_t>(kMin + factor * o.right);
      o.width = static_cast<std::int32_t>(std::min<std::int64_t>(factor * o.width, kMax));
    }
    EXPECT_GT(stretched.back().right, kMax - factor) << "reaches the top";
    EXPECT_EQ(p.decide(stretched), p.accepted);
  }
}

TEST(ExtremeBoxes, DigitsAsTallAsTheRangeAllowsAreMeasuredWithoutOverflow) {
  // Every height at the top of the range: the mean of the digits is that height.
  Objects rus0 = Lefts({0, 12, 24, 36, 48, 60, 72, 84, 96}, {});
  for (Object& o : rus0) o.top = kMin, o.bottom = kMax, o.height = kMax;
  EXPECT_TRUE(Spacing<Lp_PatternRus0>()(rus0));
  // Letters lower than the digits by 2 pass the Rus4 test, by 1 they do not.
  Objects rus4(rus0.begin(), rus0.begin() + 8);
  for (int i = 4; i < 8; ++i) rus4[i].height = kMax - 2;
  EXPECT_TRUE(Spacing<Lp_PatternRus4>()(rus4));
  rus4[5].height = kMax - 1;
  EXPECT_FALSE(Spacing<Lp_PatternRus4>()(rus4));
  // Six selected symbols of the greatest sizes and weights: their means.
  Objects six = Lefts({0, 12, 24, 36, 48, 60}, {});
  for (Object& o : six) o.width = o.height = o.weight = kMax, o.top = 0, o.bottom = kMax;
  EXPECT_TRUE(ObjectTest<Lp_PatternBlr1>()(six));
  EXPECT_TRUE(ObjectTest<Lp_PatternBlr3>()(six));
}

// The shapes of vectors that overflow 32-bit sums and differences in every
// way: each check runs on them to its end, and each adjustment leaves boxes
// that hold 32-bit values it was entitled to write.
struct Shape {
  const char* name;
  std::function<Object(std::int32_t i)> object;
};

const Shape kShapes[] = {
    {"all at the top", [](std::int32_t) { return Object{kMax, kMax, kMax, kMax, kMax, kMax, kMax}; }},
    {"all at the bottom", [](std::int32_t) { return Object{kMin, kMin, kMin, kMin, kMin, kMin, kMin}; }},
    {"boxes across the range", [](std::int32_t) { return Object{kMin, kMin, kMax, kMax, kMax, kMax, kMax}; }},
    {"boxes inside out", [](std::int32_t) { return Object{kMax, kMax, kMin, kMin, kMin, kMin, kMin}; }},
    {"ends in turn",
     [](std::int32_t i) {
       const std::int32_t v = i % 2 ? kMin : kMax;
       return Object{v, v, v, v, v, v, v};
     }},
    {"wide peers of a flat last box at the top",
     [](std::int32_t i) { return Object{kMax - 10, kMax - 1, kMax, kMax, i == 8 ? kMax : kMax / 2, 1, 0}; }},
};

TEST(ExtremeBoxes, EveryCheckAndAdjustmentRunsOnBoxesAtTheEndsOfTheRange) {
  const std::vector<std::pair<const char*, Decide>> checks = {
      {"Blr0", Spacing<Lp_PatternBlr0>()},
      {"Blr2", Spacing<Lp_PatternBlr2>()},
      {"Blr1", Spacing<Lp_PatternBlr1>()},
      {"Blr3", Spacing<Lp_PatternBlr3>()},
      {"Rus0", Spacing<Lp_PatternRus0>()},
      {"Rus0 alternative", Spacing<Lp_PatternRus0>(true)},
      {"Rus1", Spacing<Lp_PatternRus1>()},
      {"Rus1 alternative", Spacing<Lp_PatternRus1>(true)},
      {"Rus2", Spacing<Lp_PatternRus2>()},
      {"Rus3", Spacing<Lp_PatternRus3>()},
      {"Rus3 alternative", Spacing<Lp_PatternRus3>(true)},
      {"Rus4", Spacing<Lp_PatternRus4>()},
      {"Blr1 objects", ObjectTest<Lp_PatternBlr1>()},
      {"Blr3 objects", ObjectTest<Lp_PatternBlr3>()},
      {"Rus0 count", CountTest()},
  };
  for (const Shape& shape : kShapes) {
    for (std::int32_t n = 1; n <= 9; ++n) {
      SCOPED_TRACE(std::string(shape.name) + ", " + std::to_string(n) + " objects");
      Objects objects;
      for (std::int32_t i = 0; i < n; ++i) objects.push_back(shape.object(i));
      for (const auto& [name, decide] : checks) decide(objects);

      // The last box keeps its left edge and can only narrow; its right edge
      // is its left edge plus its width wherever that sum is a 32-bit value.
      Lp_ObjectVect symbols;
      Fill(symbols, objects);
      Pattern<Lp_PatternRus1>()->AdjustLastSymbol(symbols);
      const Lp_Object& last = symbols.Items[n - 1];
      EXPECT_EQ(last.Left, objects.back().left);
      EXPECT_LE(last.Width, objects.back().width);
      if (last.Width != objects.back().width) {
        EXPECT_EQ(last.Right, std::clamp<std::int64_t>(std::int64_t{last.Left} + last.Width, kMin, kMax));
      }

      // The first box keeps its right edge, the later ones their tops; sizes only shrink.
      Fill(symbols, objects);
      Pattern<Lp_PatternRus0>()->AdjustSymbolSizes(symbols);
      for (std::int32_t i = 0; i < n; ++i) {
        const Lp_Object& o = symbols.Items[i];
        EXPECT_EQ(o.Right, objects[i].right) << i;
        EXPECT_EQ(o.Top, objects[i].top) << i;
        EXPECT_LE(o.Width, objects[i].width) << i;
        EXPECT_LE(o.Height, objects[i].height) << i;
      }
    }
  }
}

TEST(ExtremeBoxes, AdjustedEdgesStayInTheRange) {
  // The last box, at the top of the range, narrowed to its peers' aspect
  // (10 / 20 at its height 20): its right edge would pass the top.
  Objects rus1 = Lefts({0, 12, 24, 36, 48, 60, 0}, {});
  rus1[6] = {kMax - 5, 0, kMax, 20, 30, 20, 0};
  Lp_ObjectVect symbols;
  Fill(symbols, rus1);
  Pattern<Lp_PatternRus1>()->AdjustLastSymbol(symbols);
  EXPECT_EQ(symbols.Items[6].Width, 10);
  EXPECT_EQ(symbols.Items[6].Right, kMax);
  // Peers of the aspect 2^31 give the last box more than any width: it stays.
  for (int i = 0; i < 6; ++i) rus1[i].width = kMax, rus1[i].height = 1;
  rus1[6] = {0, 0, kMax, kMax, kMax, kMax, 0};
  Fill(symbols, rus1);
  Pattern<Lp_PatternRus1>()->AdjustLastSymbol(symbols);
  EXPECT_EQ(symbols.Items[6].Width, kMax);
  EXPECT_EQ(symbols.Items[6].Right, kMax);

  // A digit of the final group at the top of the range, cut to the tallest
  // letter (16): its bottom would pass the top.
  Objects rus0 = Lefts({0, 12, 24, 36, 48, 60, 72, 84}, {16, 20, 20, 20, 16, 16, 20, 20});
  rus0[6].top = kMax - 3, rus0[6].bottom = kMax;
  Fill(symbols, rus0);
  Pattern<Lp_PatternRus0>()->AdjustSymbolSizes(symbols);
  EXPECT_EQ(symbols.Items[6].Height, 16);
  EXPECT_EQ(symbols.Items[6].Bottom, kMax);
  EXPECT_EQ(symbols.Items[7].Height, 16);
  EXPECT_EQ(symbols.Items[7].Bottom, 16);
}

}  // namespace
