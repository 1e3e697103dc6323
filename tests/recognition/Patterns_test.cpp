/*
 * Checks every layout template against a table of expected values. Each ClassRow pairs a factory
 * with the constructor defaults and the geometry that InitGeometry must produce. Every test builds
 * a template with three null pointers and calls InitGeometry before reading geometry. Gap and
 * position tables are compared through GapRows and PosRows, which trim each row to the live count.
 * Further tests pin the exact Rus0 and Blr0 tables, show that a second InitGeometry changes
 * nothing, and cover SetSymbolAmp and the static AmpOrder shared by every template. They also
 * probe which behaviours each class applies, and check BubbleSort against std::sort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "recognition/Zemtar_structs.h"
#include "tests/recognition/RecognitionFixtures.h"

namespace {

// Expected values for one template class. classes spells PosClass per position, with L for a
// nonzero entry and D for zero. groups is the expected PosGroup, and ampZ is the expected third
// AmpEnable flag.
struct ClassRow {
  const char* name;
  // Builds a fresh instance on each call, so every test starts from constructor state rather than
  // a shared object.
  std::function<std::unique_ptr<Lp_Pattern>()> make;
  std::int32_t family, kind, classOption;
  bool ampZ;
  std::int32_t gapCount, minSymbols, maxSymbols, param1, param2, param4;
  const char* classes;
  std::vector<std::int32_t> groups;
};

// Wraps construction with three null pointers in a factory returning the Lp_Pattern base, so one
// table can hold every template type.
template <typename T>
std::function<std::unique_ptr<Lp_Pattern>()> Maker() {
  return [] { return std::make_unique<T>(nullptr, nullptr, nullptr); };
}

// Built once, on the first call. EachClassUsesItsOwnBehaviours walks this vector in step with its
// own table and asserts matching names, so the row order here is load-bearing.
const std::vector<ClassRow>& Classes() {
  static const std::vector<ClassRow> rows = {
      {"Rus0", Maker<Lp_PatternRus0>(), 0, 0, 0, true, 8, 8, 9, 6, 6, 29, "LDDDLLDDD", {-1, 0, 0, 0, -1, -1, 1, 1, 1}},
      {"Rus1", Maker<Lp_PatternRus1>(), 0, 1, 0, true, 6, 7, 7, 4, 6, 30, "LLDDDDD", {-1, -1, 0, 0, 0, 1, 1}},
      {"Rus2", Maker<Lp_PatternRus2>(), 0, 2, 0, true, 6, 7, 7, 4, 6, 30, "LDDDDLL", {-1, 0, 0, 0, 0, 0, 0}},
      {"Rus3", Maker<Lp_PatternRus3>(), 0, 3, 1, true, 6, 7, 7, 4, 6, 31, "LDDDDDD", {-1, 0, 0, 0, 0, 1, 1}},
      {"Rus4", Maker<Lp_PatternRus4>(), 0, 4, 1, true, 7, 8, 8, 4, 6, 27, "DDDDLLDD", {0, 0, 0, 0, -1, -1, 1, 1}},
      {"Rus5", Maker<Lp_PatternRus5>(), 0, 5, 0, true, 8, 8, 9, 6, 6, 29, "LLDDDLDDD", {-1, -1, 0, 0, 0, -1, 1, 1, 1}},
      {"Rus6", Maker<Lp_PatternRus6>(), 0, 6, 0, true, 7, 8, 8, 6, 6, 29, "LLDDDDDD", {-1, -1, 0, 0, 0, 0, 1, 1}},
      {"Blr0", Maker<Lp_PatternBlr0>(), 1, 0, 0, false, 7, 8, 8, 4, 10, 30, "DDDDLLDD", {0, 0, 0, 0, 0, 0, 2, 0}},
      {"Blr1", Maker<Lp_PatternBlr1>(), 1, 1, 0, false, 6, 6, 7, 4, 6, 30, "DDDDLLL", {0, 0, 0, 0, 0, 0, 0}},
      {"Blr2", Maker<Lp_PatternBlr2>(), 1, 2, 0, false, 7, 8, 8, 4, 10, 30, "LLDDDDDD", {0, 0, 0, 0, 0, 0, 2, 0}},
      {"Blr3", Maker<Lp_PatternBlr3>(), 1, 3, 0, false, 5, 6, 6, 4, 6, 30, "LLDDDD", {0, 0, 0, 0, 0, 0}},
      {"Tram0", Maker<Lp_PatternTram0>(), 2, 0, 0, false, 4, 5, 5, 6, 6, 29, "LDDDD", {-1, 0, 0, 0, 0}},
      {"Est0", Maker<Lp_PatternEst0>(), 3, 0, 0, false, 5, 6, 6, 6, 6, 30, "DDDLLL", {0, 0, 0, 0, 0, 0}},
      {"KZ0", Maker<Lp_PatternKZ0>(), 4, 0, 0, false, 8, 8, 8, 6, 6, 29, "DDDLLLDD", {0, 0, 0, -1, -1, -1, 0, 0}},
      {"KZ1", Maker<Lp_PatternKZ1>(), 4, 1, 0, false, 7, 7, 7, 6, 6, 29, "DDDLLDD", {0, 0, 0, -1, -1, 0, 0}},
  };
  return rows;
}

using Rows = std::vector<std::vector<std::int32_t>>;

// Copies each GapParams row up to GapCount entries, so tables of different lengths compare as
// plain vectors. The result only means something after InitGeometry has set GapCount.
Rows GapRows(const Lp_Pattern& p) {
  Rows rows;
  for (const auto& row : p.GapParams) rows.emplace_back(row, row + p.GapCount);
  return rows;
}

// Same as GapRows for PosParams, trimmed to MaxSymbols entries per row.
Rows PosRows(const Lp_Pattern& p) {
  Rows rows;
  for (const auto& row : p.PosParams) rows.emplace_back(row, row + p.MaxSymbols);
  return rows;
}

TEST(Patterns, ClassDefaultsCountsAndPositionTables) {
  for (const ClassRow& c : Classes()) {
    SCOPED_TRACE(c.name);
    const auto p = c.make();
    // Construction alone: the class values, no owner, the checks on.
    EXPECT_EQ(p->Family, c.family);
    EXPECT_EQ(p->Kind, c.kind);
    EXPECT_EQ(p->ClassOption, c.classOption);
    EXPECT_TRUE(p->AmpEnable[0]);
    EXPECT_TRUE(p->AmpEnable[1]);
    EXPECT_EQ(p->AmpEnable[2], c.ampZ);
    EXPECT_EQ(p->Owner, nullptr);
    EXPECT_TRUE(p->SpacingCheckOn);
    EXPECT_FALSE(p->AltSpacingCheck);

    // Counts, layout parameters and tables are read only after this call; the checks above show
    // that construction alone sets the class values and flags.
    p->InitGeometry();
    EXPECT_EQ(p->GapCount, c.gapCount);
    EXPECT_EQ(p->MinSymbols, c.minSymbols);
    EXPECT_EQ(p->MaxSymbols, c.maxSymbols);
    EXPECT_EQ(p->LayoutParam1, c.param1);
    EXPECT_EQ(p->LayoutParam2, c.param2);
    EXPECT_EQ(p->LayoutParam3, 4);
    EXPECT_EQ(p->LayoutParam4, c.param4);
    std::string classes;
    // An example of the mapping: for Rus1 the first two PosClass entries are nonzero and the rest
    // zero, which gives "LLDDDDD".
    for (std::int32_t i = 0; i < p->MaxSymbols; ++i) classes += p->PosClass[i] ? 'L' : 'D';
    EXPECT_EQ(classes, c.classes);
    EXPECT_EQ(std::vector<std::int32_t>(p->PosGroup, p->PosGroup + p->MaxSymbols), c.groups);
    // Family 4 (KZ0, KZ1) has as many gaps as positions; every other family has one fewer. For
    // example, Rus1 has 7 positions and 6 gaps.
    EXPECT_EQ(p->GapCount, c.family == 4 ? p->MaxSymbols : p->MaxSymbols - 1);
    // The bounds: 0.15 .. 1.01 but at the separator and at Rus0's ninth position.
    for (std::int32_t i = 0; i < p->MaxSymbols; ++i) {
      // Group 2 marks the separator, found only in Blr0 and Blr2 at position 6; its bounds are
      // wider than the others.
      const bool separator = c.groups[i] == 2;
      const bool tallLast = std::string(c.name) == "Rus0" && i == 8;
      // Exact float equality is used, so each bound must equal the float literal itself, not a
      // value computed near it.
      EXPECT_EQ(p->PosLow[i], separator ? 1.0f : 0.15f) << i;
      EXPECT_EQ(p->PosHigh[i], separator ? 3.5f : tallLast ? 0x1.83d70ap+0f : 1.01f) << i;
    }
  }
}

// Only checks that each entry belongs to the value set of its row, not exact contents. Row 0 of
// the gap table must be 5 throughout for family 1.
TEST(Patterns, InventedTablesStayWithinTheirValueSets) {
  const std::set<std::int32_t> gapSets[5] = {{0, 4, 5, 6},
                                             {-10, -6, 0, 6, 10},
                                             {-10, -6, 0, 10},
                                             {-4, -3, -2, -1, 1, 2, 3, 4, 12, 15},
                                             {1, 7, 10, 12, 13, 18, 21, 23, 25, 28}};
  const std::set<std::int32_t> posSets[4] = {
      {2, 12, 15}, {15, 25, 30, 31, 38}, {10, 35, 45}, {60, 170, 250, 260, 285, 300, 355, 385}};
  for (const ClassRow& c : Classes()) {
    SCOPED_TRACE(c.name);
    const auto p = c.make();
    p->InitGeometry();
    const Rows gaps = GapRows(*p), positions = PosRows(*p);
    // Covers the five gap rows and four position rows for which value sets are given.
    for (int row = 0; row < 5; ++row)
      for (std::int32_t v : gaps[row]) {
        EXPECT_TRUE(gapSets[row].count(v)) << "gap row " << row << " value " << v;
        if (c.family == 1 && row == 0) {
          EXPECT_EQ(v, 5);
        }
      }
    for (int row = 0; row < 4; ++row)
      for (std::int32_t v : positions[row])
        EXPECT_TRUE(posSets[row].count(v)) << "position row " << row << " value " << v;
  }
}

// For Rus0, the position rows 2 and 3 change at index 6. That is where PosGroup turns to 1 for the
// final group, e.g. 45 becomes 35 and 385 becomes 285.
TEST(Patterns, GivenTablesHoldExactlyAndAreStableUnderASecondInit) {
  Lp_PatternRus0 rus0(nullptr, nullptr, nullptr);
  rus0.InitGeometry();
  EXPECT_EQ(GapRows(rus0), (Rows{{6, 6, 6, 6, 6, 6, 6, 6},
                                 {-6, 0, 0, 6, 0, -6, 0, 0},
                                 {0, 0, 0, 0, 0, -6, 0, 0},
                                 {-1, -1, -1, -1, -1, 2, -1, -1},
                                 {10, 7, 7, 10, 7, 13, 7, 7}}));
  EXPECT_EQ(PosRows(rus0), (Rows{{12, 15, 15, 15, 12, 12, 12, 12, 12},
                                 {30, 38, 38, 38, 30, 30, 30, 30, 30},
                                 {45, 45, 45, 45, 45, 45, 35, 35, 35},
                                 {385, 385, 385, 385, 385, 385, 285, 285, 285}}));

  // Blr0 has eight positions and so seven gaps. Position 6, the separator, carries its own
  // position values 2, 15, 10 and 60 in the table below.
  const Rows blrGaps{{5, 5, 5, 5, 5, 5, 5},
                     {0, 0, 0, 0, 0, 10, -10},
                     {0, 0, 0, 0, 0, -10, 10},
                     {-3, -3, -3, 2, -3, -3, -4},
                     {10, 10, 10, 18, 10, 10, 10}};
  const Rows blrPositions{{15, 15, 15, 15, 15, 15, 2, 15},
                          {31, 31, 31, 31, 31, 31, 15, 31},
                          {45, 45, 45, 45, 45, 45, 10, 45},
                          {300, 300, 300, 300, 300, 300, 60, 300}};
  Lp_PatternBlr0 blr0(nullptr, nullptr, nullptr);
  blr0.InitGeometry();
  EXPECT_EQ(GapRows(blr0), blrGaps);
  EXPECT_EQ(PosRows(blr0), blrPositions);
  // The family step lowers row 3 once: the tables are set again from the constants first.
  blr0.InitGeometry();
  EXPECT_EQ(GapRows(blr0), blrGaps);
  // Repeats the second-call check for every class: two calls of InitGeometry must leave the same
  // gap rows as one.
  for (const ClassRow& c : Classes()) {
    const auto once = c.make(), twice = c.make();
    once->InitGeometry();
    twice->InitGeometry();
    twice->InitGeometry();
    EXPECT_EQ(GapRows(*once), GapRows(*twice)) << c.name;
  }
}

// Each case clears all three AmpEnable flags first, then reads back the static AmpOrder and the
// instance flags. X, Y and Z map to 0, 1 and 2. For example, 'Z','X','Y' gives the order {2,0,1}.
// Only uppercase names are accepted: 'x' fails at once and leaves everything as reset.
TEST(Patterns, SetSymbolAmp) {
  struct Case {
    char axes[3];
    bool on[3];
    bool result;
    std::int32_t order[3];
    bool enable[3];
  };
  const Case cases[] = {
      {{'Z', 'X', 'Y'}, {true, false, true}, true, {2, 0, 1}, {false, true, true}},
      {{'X', 'Y', 'Z'}, {false, false, false}, true, {0, 1, 2}, {false, false, false}},
      // Stops at the unknown axis with the first pair applied.
      {{'X', 'Q', 'Y'}, {true, true, false}, false, {0, 1, 2}, {true, false, false}},
      // An axis named twice keeps the later enable and stands twice in the order.
      {{'Y', 'Y', 'Z'}, {true, false, true}, true, {1, 1, 2}, {false, false, true}},
      {{'x', 'Y', 'Z'}, {true, true, true}, false, {0, 1, 2}, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.axes, 3));
    Lp_PatternTram0 p(nullptr, nullptr, nullptr);  // also resets the shared order
    p.AmpEnable[0] = p.AmpEnable[1] = p.AmpEnable[2] = false;
    // Pairs are applied left to right. In the third case, X is set on and the unknown Q returns
    // false before Y is touched, so only the first enable changes.
    EXPECT_EQ(p.SetSymbolAmp(c.axes[0], c.on[0], c.axes[1], c.on[1], c.axes[2], c.on[2]), c.result);
    EXPECT_EQ(std::vector<std::int32_t>(Lp_Pattern::AmpOrder, Lp_Pattern::AmpOrder + 3),
              std::vector<std::int32_t>(c.order, c.order + 3));
    EXPECT_EQ(std::vector<bool>(p.AmpEnable, p.AmpEnable + 3), std::vector<bool>(c.enable, c.enable + 3));
  }
  // Any construction resets the order shared by all templates.
  Lp_PatternRus1 first(nullptr, nullptr, nullptr);
  // Sets the shared order to {2,1,0}; constructing a different template class afterwards brings it
  // back to {0,1,2}.
  first.SetSymbolAmp('Z', true, 'Y', true, 'X', true);
  Lp_PatternKZ1 second(nullptr, nullptr, nullptr);
  EXPECT_EQ(std::vector<std::int32_t>(Lp_Pattern::AmpOrder, Lp_Pattern::AmpOrder + 3),
            (std::vector<std::int32_t>{0, 1, 2}));
}

// Which behaviour each class uses, seen through its effects.
TEST(Patterns, EachClassUsesItsOwnBehaviours) {
  // For each class, flags which of its overridable behaviours act. A false flag means the base
  // behaviour, seen as an unchanged box, unchanged text or the default verdict.
  struct Uses {
    const char* name;
    bool lastAdjust, sizeAdjust, spacing, objects, separator, count;
  };
  const Uses uses[] = {
      {"Rus0", true, true, true, false, false, true},     {"Rus1", true, false, true, false, false, false},
      {"Rus2", false, false, true, false, false, false},  {"Rus3", false, false, true, false, false, false},
      {"Rus4", false, false, true, false, false, false},  {"Rus5", true, false, false, false, false, false},
      {"Rus6", true, false, false, false, false, false},  {"Blr0", false, false, true, false, true, false},
      {"Blr1", false, false, true, true, false, false},   {"Blr2", false, false, true, false, true, false},
      {"Blr3", false, false, true, true, false, false},   {"Tram0", false, false, false, false, false, false},
      {"Est0", false, false, false, false, false, false}, {"KZ0", false, false, false, false, false, false},
      {"KZ1", false, false, false, false, false, false},
  };
  // With a threshold of 100, six confidences of 1.0 beside a zero pass only if the zero is left
  // out of the mean. The separator classes do that.
  Lp_Maker owner;
  owner.ConfThreshold = 100;
  for (std::size_t i = 0; i < std::size(uses); ++i) {
    const Uses& u = uses[i];
    const ClassRow& c = Classes()[i];
    // Guards the parallel order of this table and Classes(); a mismatch stops the loop instead of
    // testing the wrong class.
    ASSERT_STREQ(u.name, c.name);
    SCOPED_TRACE(c.name);
    const auto p = c.make();
    p->InitGeometry();
    // Attached after InitGeometry; CheckConfidence gets its threshold from this owner.
    p->Owner = &owner;

    // Five boxes of aspect 0.5 and a last one twice as wide.
    Lp_ObjectVect five;
    recognition_test::Fill(five, {{0, 0, 10, 20}, {12, 0, 22, 20}, {24, 0, 34, 20}, {36, 0, 46, 20}, {48, 0, 68, 20}});
    // Classes that adjust give the last box the aspect 0.5 of the others at height 20, narrowing
    // it from 20 to 10.
    p->AdjustLastSymbol(five);
    EXPECT_EQ(five.Items[4].Width, u.lastAdjust ? 10 : 20);

    Lp_ObjectVect six;
    recognition_test::Fill(
        six, {{0, 0, 30, 20}, {32, 0, 42, 20}, {44, 0, 54, 20}, {56, 0, 66, 20}, {68, 0, 78, 20}, {80, 0, 90, 20}});
    // Only Rus0 narrows the 30-wide first box to 10, the width of the boxes that follow.
    p->AdjustSymbolSizes(six);
    EXPECT_EQ(six.Items[0].Width, u.sizeAdjust ? 10 : 30);

    Lp_ObjectVect none;
    // An empty object list is rejected by classes that implement the check and accepted by those
    // that do not.
    EXPECT_EQ(p->CheckSpacing(none), !u.spacing);
    EXPECT_EQ(p->CheckObjects(nullptr, none), !u.objects);
    EXPECT_EQ(p->CheckCount(true, none), !u.count);
    // With the flag off, every class rejects an empty list.
    EXPECT_FALSE(p->CheckCount(false, none));

    // Six confident symbols and a doubtful separator.
    Lp_Plate plate;
    // Eight characters copies the terminator too.
    std::copy_n("ABCDEFG", 8, plate.Text);
    plate.SymbolCount = 7;
    std::fill_n(plate.Conf, 6, 1.0);
    // The separator classes replace the seventh character with '-'; the others leave the text as
    // it is.
    p->FormatText(plate);
    EXPECT_STREQ(plate.Text, u.separator ? "ABCDEF-" : "ABCDEFG");
    EXPECT_EQ(p->CheckConfidence(plate), u.separator);
  }
}

// Includes the empty and one-element cases, duplicates and negatives; the result must match
// std::sort in ascending order.
TEST(Patterns, BubbleSort) {
  const std::vector<std::vector<std::int32_t>> inputs = {{}, {5}, {3, 1, 2}, {4, 4, -1, 9, 0}, {9, 8, 7, 6}};
  for (std::vector<std::int32_t> v : inputs) {
    std::vector<std::int32_t> expected = v;
    std::sort(expected.begin(), expected.end());
    Lp_Pattern::BubbleSort(v.data(), static_cast<std::int32_t>(v.size()));
    EXPECT_EQ(v, expected);
  }
}

}  // namespace
