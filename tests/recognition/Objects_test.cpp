#include <gtest/gtest.h>

#include <vector>

#include "recognition/Zemtar_structs.h"
#include "tests/recognition/RecognitionFixtures.h"

namespace {

using recognition_test::Box;
using recognition_test::Fill;

// Six symbols 10 wide, 20 high, of weight 100, the fourth and fifth 14 apart;
// `before` and `between` are placed before the first symbol and between the
// fourth and the fifth.
struct Candidate {
  std::vector<Box> boxes;
  std::vector<std::int32_t> selection;
};

Candidate Blr1Candidate(std::vector<Box> before, std::vector<Box> between) {
  Candidate c;
  auto add = [&c](const Box& b, bool selected) {
    c.boxes.push_back(b);
    c.selection.push_back(selected ? 1 : 0);
  };
  for (const Box& b : before) add(b, false);
  const std::int32_t x = 40;
  for (int i = 0; i < 4; ++i) add({x + 12 * i, 0, x + 12 * i + 10, 20, -1, -1, 100}, true);
  for (const Box& b : between) add(b, false);
  for (int i = 0; i < 2; ++i) add({x + 100 + 12 * i, 0, x + 110 + 12 * i, 20, -1, -1, 100}, true);
  return c;
}

template <typename T>
bool CheckObjects(const Candidate& c) {
  T pattern(nullptr, nullptr, nullptr);
  pattern.InitGeometry();
  Lp_ObjectVect objects;
  Fill(objects, c.boxes);
  return pattern.CheckObjects(c.selection.data(), objects);
}

TEST(Objects, Blr1ObjectTest) {
  // The fourth symbol ends at 86, the fifth starts at 140; the band is -3 .. 23.
  struct Case {
    const char* name;
    std::vector<Box> before, between;
    bool accepted;
  };
  const Case cases[] = {
      {"nothing around", {}, {}, true},
      {"symbol-like object before the first", {{20, 2, 28, 14}}, {}, false},  // 12 > 11 high, 8 > 3.3 wide
      {"lower object before the first", {{20, 2, 28, 13}}, {}, true},         // 11 is not above 0.55 x 20
      {"object before the search start", {{0, 2, 4, 14}, {1, 0, 2, 1}}, {}, true},
      {"light but tall object between", {}, {{100, 0, 110, 15, -1, -1, 10}}, false},
      {"light object up to 0.7 high", {}, {{100, 6, 110, 20, -1, -1, 10}}, true},
      {"heavy extended objects between", {}, {{90, 0, 96, 5, -1, -1, 40}, {100, 12, 106, 17, -1, -1, 40}}, false},
      {"heavy but flat objects between", {}, {{90, 0, 96, 5, -1, -1, 40}, {100, 10, 106, 15, -1, -1, 40}}, true},
      {"heavy extended, light in sum", {}, {{90, 0, 96, 5, -1, -1, 37}, {100, 12, 106, 17, -1, -1, 38}}, true},
      {"outside the band", {}, {{100, 0, 110, 30}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckObjects<Lp_PatternBlr1>(Blr1Candidate(c.before, c.between)), c.accepted);
  }
  // Five selected objects are too few, also among seven.
  Candidate five = Blr1Candidate({}, {{100, 0, 110, 30}});
  five.selection.back() = 0;
  EXPECT_FALSE(CheckObjects<Lp_PatternBlr1>(five));
  EXPECT_FALSE(CheckObjects<Lp_PatternBlr1>({}));
}

TEST(Objects, Blr3ObjectTest) {
  // Symbols 10 wide, 20 high; the second ends at 22, the third starts at 60.
  const auto candidate = [](std::vector<Box> between) {
    Candidate c;
    c.boxes = {{0, 0, 10, 20}, {12, 0, 22, 20}};
    c.selection = {1, 1};
    for (const Box& b : between) c.boxes.push_back(b), c.selection.push_back(0);
    for (int i = 0; i < 4; ++i) c.boxes.push_back({60 + 12 * i, 0, 70 + 12 * i, 20}), c.selection.push_back(1);
    return c;
  };
  EXPECT_TRUE(CheckObjects<Lp_PatternBlr3>(candidate({})));
  EXPECT_FALSE(CheckObjects<Lp_PatternBlr3>(candidate({{30, 5, 34, 10}})));  // 5 > 0.2 x 20 high, 4 > 3 wide
  EXPECT_TRUE(CheckObjects<Lp_PatternBlr3>(candidate({{30, 5, 34, 9}})));    // 4 high is not above
  EXPECT_TRUE(CheckObjects<Lp_PatternBlr3>(candidate({{30, 5, 33, 10}})));   // 3 wide is not above
  EXPECT_TRUE(CheckObjects<Lp_PatternBlr3>(candidate({{10, 5, 17, 10}})));   // starts too far left
}

TEST(Objects, RusLastSymbolAdjustment) {
  struct Case {
    const char* name;
    std::int32_t lastWidth;
    std::int32_t peerHeight;
    std::int32_t expectedWidth;
  };
  // Rus1 (L L D D D D D): the last digit takes the widest aspect of digits 2 .. 5 (10 / 20) at its height 20.
  const Case cases[] = {
      {"exactly 2 wider stays", 12, 20, 12},
      {"3 wider is narrowed", 13, 20, 10},
      {"a peer without height gives no aspect", 13, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lp_PatternRus1 pattern(nullptr, nullptr, nullptr);
    pattern.InitGeometry();
    Lp_ObjectVect symbols;
    Fill(symbols, {{0, 0, 30, 20},
                   {32, 0, 62, 20},
                   {64, 0, 74, 20},
                   {76, 0, 86, 20, -1, c.peerHeight},
                   {88, 0, 98, 20},
                   {100, 0, 110, 20},
                   {112, 0, 112 + c.lastWidth, 20}});
    pattern.AdjustLastSymbol(symbols);
    EXPECT_EQ(symbols.Items[6].Width, c.expectedWidth);
    EXPECT_EQ(symbols.Items[6].Right, 112 + c.expectedWidth);
    EXPECT_EQ(symbols.Items[6].Left, 112);
  }
  // Too many objects for the layout's positions: nothing is read or changed.
  Lp_PatternRus1 pattern(nullptr, nullptr, nullptr);
  pattern.InitGeometry();
  Lp_ObjectVect many;
  std::vector<Box> boxes(12, Box{0, 0, 10, 20});
  boxes.back() = {0, 0, 40, 20};
  Fill(many, boxes);
  pattern.AdjustLastSymbol(many);
  EXPECT_EQ(many.Items[11].Width, 40);
}

TEST(Objects, Rus0SizeAdjustment) {
  Lp_PatternRus0 pattern(nullptr, nullptr, nullptr);
  pattern.InitGeometry();
  // Letters at 0, 4, 5 (heights 16, 18, 17); digits 20; the final group 20 and 19 high.
  Lp_ObjectVect symbols;
  Fill(symbols, {{5, 4, 25, 20},
                 {30, 0, 40, 20},
                 {42, 0, 51, 20},
                 {54, 0, 64, 20},
                 {66, 2, 76, 20},
                 {78, 3, 88, 20},
                 {90, 0, 100, 20},
                 {102, 1, 112, 20}});
  pattern.AdjustSymbolSizes(symbols);
  EXPECT_EQ(symbols.Items[0].Left, 15) << "keeps its right edge at the widest of 1 .. 5";
  EXPECT_EQ(symbols.Items[0].Width, 10);
  EXPECT_EQ(symbols.Items[6].Height, 18) << "cut to the tallest letter";
  EXPECT_EQ(symbols.Items[6].Bottom, 18);
  EXPECT_EQ(symbols.Items[7].Height, 19) << "one above the tallest letter stays";

  // A new left edge at 0 leaves the first box as it was.
  Fill(symbols, {{-5, 4, 10, 20}, {30, 0, 40, 20}, {42, 0, 52, 20}, {54, 0, 64, 20}, {66, 2, 76, 20}, {78, 3, 88, 20}});
  pattern.AdjustSymbolSizes(symbols);
  EXPECT_EQ(symbols.Items[0].Left, -5);
  // Fewer than six objects: nothing.
  Fill(symbols, {{0, 0, 30, 20}, {30, 0, 40, 20}});
  pattern.AdjustSymbolSizes(symbols);
  EXPECT_EQ(symbols.Items[0].Width, 30);
}

TEST(Objects, Rus0CountTest) {
  const auto eight = [](std::int32_t r5, std::int32_t r7) {
    std::vector<Box> b;
    for (int i = 0; i < 8; ++i) b.push_back({i, 0, i + 1, 20});
    b[5].right = r5;
    b[7].right = r7;
    return b;
  };
  struct Case {
    const char* name;
    bool flag;
    std::vector<Box> boxes;
    bool accepted;
  };
  const Case cases[] = {
      {"nine", true, std::vector<Box>(9, Box{0, 0, 1, 1}), true},
      {"nine without the flag", false, std::vector<Box>(9, Box{0, 0, 1, 1}), false},
      {"seven", true, std::vector<Box>(7, Box{0, 0, 1, 1}), false},
      {"ten", true, std::vector<Box>(10, Box{0, 0, 1, 1}), false},
      {"eight, 0.74", true, eight(74, 100), true},
      {"eight, 0.73 is not above 0.73", true, eight(73, 100), false},
      {"eight, no extent", true, eight(5, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lp_PatternRus0 pattern(nullptr, nullptr, nullptr);
    pattern.InitGeometry();
    Lp_ObjectVect symbols;
    Fill(symbols, c.boxes);
    EXPECT_EQ(pattern.CheckCount(c.flag, symbols), c.accepted);
  }
}

TEST(Objects, SeparatorConfidenceAndText) {
  struct Case {
    std::vector<double> conf;
    bool accepted;  // at a threshold of 75
  };
  const Case cases[] = {
      {{0.75, 0.75, 0.75, 0.75, 0.75, 0.75, 0.0}, true},        // the separator is left out: 6 averaged
      {{0.75, 0.75, 0.75, 0.75, 0.75, 0.75, 0.0, 0.75}, true},  // 7 of 8 averaged
      {{0.75, 0.75, 0.75, 0.75, 0.75, 0.5}, false},             // 6 or fewer: all averaged
      {{}, false},                                              // mean 0
  };
  for (const Case& c : cases) {
    Lp_Plate plate;
    plate.SymbolCount = static_cast<std::int32_t>(c.conf.size());
    std::copy(c.conf.begin(), c.conf.end(), plate.Conf);
    EXPECT_EQ(CheckConfidenceBlr(plate, 75), c.accepted) << testing::PrintToString(c.conf);
  }
  Lp_Plate plate;
  plate.SymbolCount = 17;  // more than the plate holds
  EXPECT_FALSE(CheckConfidenceBlr(plate, 0));

  Lp_PatternBlr2 blr2(nullptr, nullptr, nullptr);
  std::copy_n("123456", 7, plate.Text);
  plate.SymbolCount = 6;
  blr2.FormatText(plate);
  EXPECT_STREQ(plate.Text, "123456");
}

}  // namespace
