// The geometry tables of the fifteen layouts.
#include <algorithm>

#include "recognition/Zemtar_structs_pattern.h"

// One layout's constant geometry, copied into the pattern by ApplyLayout. The classes, group and
// pos columns need maxSymbols entries, and the gap rows need gapCount entries.
struct Lp_Pattern::Layout {
  std::int32_t gapCount, minSymbols, maxSymbols, param1, param2, param4;
  const char* classes;  // one per position: 'L' letter, 'D' digit
  std::int32_t group[9];
  // Five rows of values, one column per gap between neighbouring positions. Columns past gapCount
  // are zero and never copied.
  std::int32_t gap[5][8];
  // Four rows of values, one column per position, copied for the first maxSymbols positions.
  std::int32_t pos[4][9];
  // The default -1 matches no position, so every position then gets the bounds 0.15 .. 1.01.
  std::int32_t separator = -1;  // position whose bounds are 1.0 .. 3.5
  bool tallLast = false;        // the last of nine positions may be 1.5 times higher
};

// Copies the layout into the pattern's per-gap and per-position arrays, then applies the family
// step. That step comes last so it acts on the values just copied. Family must already be set,
// which the family constructors do before InitPatterns calls InitGeometry.
void Lp_Pattern::ApplyLayout(const Layout& layout) {
  GapCount = layout.gapCount;
  MinSymbols = layout.minSymbols;
  MaxSymbols = layout.maxSymbols;
  LayoutParam1 = layout.param1;
  LayoutParam2 = layout.param2;
  // Only the first GapCount entries of each row are written; the rest of GapParams keeps its
  // earlier contents.
  for (int row = 0; row < 5; ++row) std::copy_n(layout.gap[row], GapCount, GapParams[row]);
  // Fills positions up to MaxSymbols, not MinSymbols, so the longest variant of a layout is fully
  // described.
  for (std::int32_t p = 0; p < MaxSymbols; ++p) {
    for (int row = 0; row < 4; ++row) PosParams[row][p] = layout.pos[row][p];
    // Any class character other than 'L' gives 0. RecogSymbols reads a nonzero PosClass as "use
    // the letter network".
    PosClass[p] = layout.classes[p] == 'L' ? 1 : 0;
    PosGroup[p] = layout.group[p];
    double low = 0.15, high = 1.01;
    // Blr0 and Blr2 set separator to 6, so PosLow[6] = 1.0 and PosHigh[6] = 3.5, while every other
    // position keeps 0.15 .. 1.01.
    if (p == layout.separator) low = 1.0, high = 3.5;
    PosLow[p] = static_cast<float>(low);
    PosHigh[p] = static_cast<float>(high);
  }
  // The bound becomes 1.01 x 1.5 = 1.515. Only Rus0 sets tallLast, and its MaxSymbols of 9 makes
  // index 8 one of the positions just written.
  if (layout.tallLast) PosHigh[8] = static_cast<float>(1.01L * 1.5L);
  // The same value for every layout; it is not taken from the table.
  LayoutParam3 = 4;
  LayoutParam4 = layout.param4;
  // Family 1 (Blr) overwrites gap row 0 with 5 and lowers row 3 by 2. For example, Blr1's stored
  // row 0 of 4 becomes 5, and its row 3 value 5 at the fourth gap becomes 3.
  if (Family == 1) {
    for (std::int32_t g = 0; g < GapCount; ++g) {
      GapParams[0][g] = 5;
      GapParams[3][g] -= 2;
    }
  }
}

// Gap and position values are per layout; the Blr gap row 3 is stored before
// the family step lowers it by 2. The tables are laid out by hand, one row of
// figures a line.

// clang-format off
void Lp_PatternRus0::InitGeometry() {
  // Eight or nine symbols, LDDDLLDDD, eight gaps. It is the only table with tallLast, so its ninth
  // position may be 1.5 times higher. Positions from the seventh on carry the pos values 35 and
  // 285 instead of 45 and 385.
  static const Layout kLayout{8, 8, 9, 6, 6, 29, "LDDDLLDDD", {-1, 0, 0, 0, -1, -1, 1, 1, 1},
                              {{6, 6, 6, 6, 6, 6, 6, 6},
                               {-6, 0, 0, 6, 0, -6, 0, 0},
                               {0, 0, 0, 0, 0, -6, 0, 0},
                               {-1, -1, -1, -1, -1, 2, -1, -1},
                               {10, 7, 7, 10, 7, 13, 7, 7}},
                              {{12, 15, 15, 15, 12, 12, 12, 12, 12},
                               {30, 38, 38, 38, 30, 30, 30, 30, 30},
                               {45, 45, 45, 45, 45, 45, 35, 35, 35},
                               {385, 385, 385, 385, 385, 385, 285, 285, 285}},
                              -1, true};
  ApplyLayout(kLayout);
}

void Lp_PatternRus1::InitGeometry() {
  // Exactly seven symbols, LLDDDDD, six gaps. Gap row 3 holds 2 at the second and fifth gaps, and
  // -1 elsewhere.
  static const Layout kLayout{6, 7, 7, 4, 6, 30, "LLDDDDD", {-1, -1, 0, 0, 0, 1, 1},
                              {{6, 6, 6, 6, 6, 6},
                               {0, -6, 0, 0, 6, 0},
                               {0, -6, 0, 0, 0, 0},
                               {-1, 2, -1, -1, 2, -1},
                               {7, 13, 7, 7, 10, 7}},
                              {{12, 12, 15, 15, 15, 12, 12},
                               {30, 30, 38, 38, 38, 30, 30},
                               {45, 45, 45, 45, 45, 35, 35},
                               {385, 385, 385, 385, 385, 285, 285}}};
  ApplyLayout(kLayout);
}

void Lp_PatternRus2::InitGeometry() {
  // Seven symbols, LDDDDLL. The last two positions keep 45 in pos row 2 and take 355 in row 3.
  // Lp_Maker gives this layout the Net0LK letter network.
  static const Layout kLayout{6, 7, 7, 4, 6, 30, "LDDDDLL", {-1, 0, 0, 0, 0, 0, 0},
                              {{6, 6, 6, 6, 6, 6},
                               {-6, 0, 0, 0, 6, 0},
                               {0, 0, 0, 0, -6, 0},
                               {-1, -1, -1, -1, 2, -1},
                               {10, 7, 7, 7, 13, 7}},
                              {{12, 15, 15, 15, 15, 12, 12},
                               {30, 38, 38, 38, 38, 30, 30},
                               {45, 45, 45, 45, 45, 45, 45},
                               {385, 385, 385, 385, 385, 355, 355}}};
  ApplyLayout(kLayout);
}

void Lp_PatternRus3::InitGeometry() {
  // Seven symbols, LDDDDDD. Unlike the other Rus tables, gap row 0 is 4 and gap row 3 starts with
  // 2.
  static const Layout kLayout{6, 7, 7, 4, 6, 31, "LDDDDDD", {-1, 0, 0, 0, 0, 1, 1},
                              {{4, 4, 4, 4, 4, 4},
                               {-6, 0, 0, 0, 6, 0},
                               {0, 0, 0, 0, -6, 0},
                               {2, -1, -1, -1, 2, -1},
                               {13, 7, 7, 7, 12, 7}},
                              {{12, 15, 15, 15, 15, 12, 12},
                               {30, 38, 38, 38, 38, 30, 30},
                               {45, 45, 45, 45, 45, 35, 35},
                               {385, 385, 385, 385, 385, 285, 285}}};
  ApplyLayout(kLayout);
}

void Lp_PatternRus4::InitGeometry() {
  // Eight symbols, DDDDLLDD, seven gaps. The four leading digits carry the pos values 15 and 38.
  static const Layout kLayout{7, 8, 8, 4, 6, 27, "DDDDLLDD", {0, 0, 0, 0, -1, -1, 1, 1},
                              {{6, 6, 6, 6, 6, 6, 6},
                               {0, 0, 0, 6, 0, -6, 0},
                               {0, 0, 0, -6, 0, 0, 0},
                               {-1, -1, -1, 2, -1, 2, -1},
                               {7, 7, 7, 13, 7, 12, 7}},
                              {{15, 15, 15, 15, 12, 12, 12, 12},
                               {38, 38, 38, 38, 30, 30, 30, 30},
                               {45, 45, 45, 45, 45, 45, 35, 35},
                               {385, 385, 385, 385, 385, 385, 285, 285}}};
  ApplyLayout(kLayout);
}

void Lp_PatternRus5::InitGeometry() {
  // Eight or nine symbols, LLDDDLDDD, with the gap row 3 value 2 at the second and sixth gaps.
  // Unlike Rus0, it has no tall last position.
  static const Layout kLayout{8, 8, 9, 6, 6, 29, "LLDDDLDDD", {-1, -1, 0, 0, 0, -1, 1, 1, 1},
                              {{6, 6, 6, 6, 6, 6, 6, 6},
                               {0, -6, 0, 0, 6, -6, 0, 0},
                               {0, -6, 0, 0, 0, -6, 0, 0},
                               {-1, 2, -1, -1, -1, 2, -1, -1},
                               {7, 10, 7, 7, 10, 13, 7, 7}},
                              {{12, 12, 15, 15, 15, 12, 12, 12, 12},
                               {30, 30, 38, 38, 38, 30, 30, 30, 30},
                               {45, 45, 45, 45, 45, 45, 35, 35, 35},
                               {385, 385, 385, 385, 385, 385, 285, 285, 285}}};
  ApplyLayout(kLayout);
}

void Lp_PatternRus6::InitGeometry() {
  // Eight symbols, LLDDDDDD. This is the only Rus table with a gap row 3 value of 3, at the sixth
  // gap.
  static const Layout kLayout{7, 8, 8, 6, 6, 29, "LLDDDDDD", {-1, -1, 0, 0, 0, 0, 1, 1},
                              {{6, 6, 6, 6, 6, 6, 6},
                               {0, -6, 0, 0, 0, 6, 0},
                               {0, -6, 0, 0, 0, 0, 0},
                               {-1, 2, -1, -1, -1, 3, -1},
                               {7, 10, 7, 7, 7, 12, 7}},
                              {{12, 12, 15, 15, 15, 15, 12, 12},
                               {30, 30, 38, 38, 38, 38, 30, 30},
                               {45, 45, 45, 45, 45, 45, 35, 35},
                               {385, 385, 385, 385, 385, 385, 285, 285}}};
  ApplyLayout(kLayout);
}

void Lp_PatternBlr0::InitGeometry() {
  // Eight symbols, DDDDLLDD, with position 6 as the separator. That position carries its own pos
  // column {2, 15, 10, 60} and group 2. Blr0 also leaves Conf[6] out of its mean and writes '-'
  // there.
  static const Layout kLayout{7, 8, 8, 4, 10, 30, "DDDDLLDD", {0, 0, 0, 0, 0, 0, 2, 0},
                              {{6, 6, 6, 6, 6, 6, 6},
                               {0, 0, 0, 0, 0, 10, -10},
                               {0, 0, 0, 0, 0, -10, 10},
                               {-1, -1, -1, 4, -1, -1, -2},
                               {10, 10, 10, 18, 10, 10, 10}},
                              {{15, 15, 15, 15, 15, 15, 2, 15},
                               {31, 31, 31, 31, 31, 31, 15, 31},
                               {45, 45, 45, 45, 45, 45, 10, 45},
                               {300, 300, 300, 300, 300, 300, 60, 300}},
                              6};
  ApplyLayout(kLayout);
}

void Lp_PatternBlr1::InitGeometry() {
  // Six or seven symbols, DDDDLLL. After the family step, row 0 is 5 everywhere and the fourth
  // gap's row 3 value is 5 - 2 = 3.
  static const Layout kLayout{6, 6, 7, 4, 6, 30, "DDDDLLL", {0, 0, 0, 0, 0, 0, 0},
                              {{4, 4, 4, 4, 4, 4},
                               {0, 0, 0, 6, 0, 0},
                               {0, 0, 0, -6, 0, 0},
                               {-1, -1, -1, 5, -1, -1},
                               {10, 10, 10, 21, 10, 10}},
                              {{15, 15, 15, 15, 15, 15, 15},
                               {31, 31, 31, 31, 31, 31, 31},
                               {45, 45, 45, 45, 45, 45, 45},
                               {300, 300, 300, 300, 300, 300, 300}}};
  ApplyLayout(kLayout);
}

void Lp_PatternBlr2::InitGeometry() {
  // Eight symbols, LLDDDDDD, with the same separator column and group 2 at position 6 as Blr0.
  static const Layout kLayout{7, 8, 8, 4, 10, 30, "LLDDDDDD", {0, 0, 0, 0, 0, 0, 2, 0},
                              {{6, 6, 6, 6, 6, 6, 6},
                               {0, 10, 0, 0, 0, 10, -10},
                               {0, -10, 0, 0, 0, -10, 10},
                               {-1, 4, -1, -1, -1, -1, -2},
                               {10, 18, 10, 10, 10, 10, 10}},
                              {{15, 15, 15, 15, 15, 15, 2, 15},
                               {31, 31, 31, 31, 31, 31, 15, 31},
                               {45, 45, 45, 45, 45, 45, 10, 45},
                               {300, 300, 300, 300, 300, 300, 60, 300}},
                              6};
  ApplyLayout(kLayout);
}

void Lp_PatternBlr3::InitGeometry() {
  // Six symbols, LLDDDD, five gaps. The second gap's row 3 value of 6 becomes 4 after the family
  // step.
  static const Layout kLayout{5, 6, 6, 4, 6, 30, "LLDDDD", {0, 0, 0, 0, 0, 0},
                              {{5, 5, 5, 5, 5},
                               {0, 6, 0, 0, 0},
                               {0, -6, 0, 0, 0},
                               {-1, 6, -1, -1, -1},
                               {10, 23, 10, 10, 10}},
                              {{15, 15, 15, 15, 15, 15},
                               {31, 31, 31, 31, 31, 31},
                               {45, 45, 45, 45, 45, 45},
                               {300, 300, 300, 300, 300, 300}}};
  ApplyLayout(kLayout);
}

void Lp_PatternTram0::InitGeometry() {
  // Five symbols, LDDDD, four gaps. The first gap carries -10, -10, 3 and 21, and the remaining
  // gaps carry 0, 0, -1 and 1.
  static const Layout kLayout{4, 5, 5, 6, 6, 29, "LDDDD", {-1, 0, 0, 0, 0},
                              {{4, 4, 4, 4},
                               {-10, 0, 0, 0},
                               {-10, 0, 0, 0},
                               {3, -1, -1, -1},
                               {21, 1, 1, 1}},
                              {{12, 15, 15, 15, 15},
                               {25, 25, 25, 25, 25},
                               {35, 35, 35, 35, 35},
                               {170, 170, 170, 170, 170}}};
  ApplyLayout(kLayout);
}

void Lp_PatternEst0::InitGeometry() {
  // Six symbols, DDDLLL. The third gap carries 10, 10, 12 and 25, and the other gaps carry 0, 0, 1
  // and 12.
  static const Layout kLayout{5, 6, 6, 6, 6, 30, "DDDLLL", {0, 0, 0, 0, 0, 0},
                              {{6, 6, 6, 6, 6},
                               {0, 0, 10, 0, 0},
                               {0, 0, 10, 0, 0},
                               {1, 1, 12, 1, 1},
                               {12, 12, 25, 12, 12}},
                              {{15, 15, 15, 15, 15, 15},
                               {30, 30, 30, 30, 30, 30},
                               {45, 45, 45, 45, 45, 45},
                               {355, 355, 355, 355, 355, 355}}};
  ApplyLayout(kLayout);
}

void Lp_PatternKZ0::InitGeometry() {
  // Eight symbols, DDDLLLDD. The letter positions take the pos values 12, 25, 35 and 250. The last
  // gap column is {0, 0, 0, 1, 1}.
  static const Layout kLayout{8, 8, 8, 6, 6, 29, "DDDLLLDD", {0, 0, 0, -1, -1, -1, 0, 0},
                              {{6, 6, 6, 6, 6, 6, 6, 0},
                               {0, 0, 6, 0, 0, 6, 0, 0},
                               {0, 0, -6, 0, 0, -6, 0, 0},
                               {-2, -2, 4, -2, -2, 15, -2, 1},
                               {7, 7, 23, 7, 7, 28, 7, 1}},
                              {{15, 15, 15, 12, 12, 12, 15, 15},
                               {31, 31, 31, 25, 25, 25, 31, 31},
                               {45, 45, 45, 35, 35, 35, 45, 45},
                               {260, 260, 260, 250, 250, 250, 260, 260}}};
  ApplyLayout(kLayout);
}

void Lp_PatternKZ1::InitGeometry() {
  // Seven symbols, DDDLLDD. It has the same values as KZ0, with one letter position and one gap
  // fewer.
  static const Layout kLayout{7, 7, 7, 6, 6, 29, "DDDLLDD", {0, 0, 0, -1, -1, 0, 0},
                              {{6, 6, 6, 6, 6, 6, 0},
                               {0, 0, 6, 0, 6, 0, 0},
                               {0, 0, -6, 0, -6, 0, 0},
                               {-2, -2, 4, -2, 15, -2, 1},
                               {7, 7, 23, 7, 28, 7, 1}},
                              {{15, 15, 15, 12, 12, 15, 15},
                               {31, 31, 31, 25, 25, 31, 31},
                               {45, 45, 45, 35, 35, 45, 45},
                               {260, 260, 260, 250, 250, 260, 260}}};
  ApplyLayout(kLayout);
}
// clang-format on
