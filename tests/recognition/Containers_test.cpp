/*
 * Exercises the recognition containers: the character and double vectors, the row-ordered double
 * matrix and the 16-bit word image. Each test builds its containers locally, drives Alloc, Free,
 * Zero and the helper operations, then reads the public fields and storage back. Assign and Fill
 * give contents from a known rule, so the expected values can be worked out in each test. Some
 * tests rely on others' rules: Assign depends on Free emptying a vector first, because Alloc with
 * a size that is not positive keeps what the container holds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "platform/Pages.h"
#include "recognition/Zemtar_structs.h"

namespace {

// Free comes first because Alloc(0) on an allocated vector keeps its old storage; without it, an
// empty list would leave the earlier values and length in place.
void Assign(Double_Vect& v, const std::vector<double>& values) {
  v.Free();
  v.Alloc(static_cast<std::int32_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) v.Data[i] = values[i];
}

// Each pixel gets start + 100 * y + x, so with start 7 the pixel at column 3, row 2 is 210. The
// tests recompute this rule to find where a pixel came from.
void Fill(Word_Image& image, std::int16_t start) {
  for (std::int32_t y = 0; y < image.Height; ++y)
    for (std::int32_t x = 0; x < image.Width; ++x) image.Rows[y][x] = static_cast<std::int16_t>(start + y * 100 + x);
}

// Zero and negative sizes are tried in either position, and every container kind must stay empty
// with zero dimensions.
TEST(Containers, SizesThatAreNotPositiveLeaveTheContainerEmpty) {
  struct Case {
    std::int32_t a, b;
  };
  for (const Case c : {Case{0, 5}, Case{5, -1}, Case{-3, -3}, Case{0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.a << " x " << c.b);
    Double_Matrix m;
    m.Alloc(c.a, c.b);
    EXPECT_FALSE(m.IsValid());
    EXPECT_EQ(m.Cols, 0);
    EXPECT_EQ(m.RowCount, 0);
    Word_Image image;
    image.Alloc(c.a, c.b);
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.Width, 0);
    Double_Vect v;
    // A vector takes one size, so this picks whichever value is not positive: (0,5) gives 0,
    // (5,-1) gives -1, (-3,-3) gives -3 and (0,0) gives 0.
    v.Alloc(c.b <= 0 ? c.b : c.a);
    EXPECT_FALSE(v.IsValid());
  }
  // A non-positive size on an allocated container keeps what it holds.
  Double_Vect v;
  Assign(v, {1, 2});
  v.Alloc(0);
  EXPECT_EQ(v.Len, 2);
}

TEST(Containers, MatrixIsOneRowOrderedBlock) {
  Double_Matrix m;
  // Rows[r] points into the one block at r * Cols, so with 3 columns Rows[1] is Block() + 3.
  m.Alloc(3, 2);  // columns first
  ASSERT_TRUE(m.IsValid());
  EXPECT_EQ(m.Cols, 3);
  EXPECT_EQ(m.RowCount, 2);
  EXPECT_EQ(m.Rows[0], m.Block());
  EXPECT_EQ(m.Rows[1], m.Block() + 3);
  m.Zero();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m.Block()[i], 0.0);
  m.Free();
  // A second Free on the now empty matrix must do nothing.
  m.Free();
  EXPECT_FALSE(m.IsValid());
  EXPECT_EQ(m.Cols, 0);
}

TEST(Containers, AZeroedMatrixIsZeroAlsoInStorageUsedBefore) {
  // The larger sizes make it likely that the freed block, filled with 7.5, is handed back, so the
  // zero count shows AllocZeroed clears the memory itself instead of relying on fresh pages.
  for (const auto& [cols, rows] : {std::pair{3, 2}, std::pair{200, 137}, std::pair{700, 400}}) {
    SCOPED_TRACE(testing::Message() << cols << " x " << rows);
    Double_Matrix m;
    m.Alloc(cols, rows);
    std::fill_n(m.Block(), cols * rows, 7.5);
    m.AllocZeroed(cols, rows);  // the freed block may come back
    ASSERT_TRUE(m.IsValid());
    EXPECT_EQ(m.Cols, cols);
    EXPECT_EQ(m.RowCount, rows);
    // For 200 x 137 the last row starts at Block() + 136 * 200.
    EXPECT_EQ(m.Rows[rows - 1], m.Block() + (rows - 1) * cols);
    EXPECT_EQ(std::count(m.Block(), m.Block() + cols * rows, 0.0), cols * rows);
    m.AllocZeroed(0, rows);  // a size that is not positive keeps the matrix
    EXPECT_EQ(m.Cols, cols);
  }
}

// Both matrices start from the same SharedBytes, and a write through one must not show in the
// other.
TEST(Containers, SharedCopiesOfAMatrixAreCopiedOnlyWhereWritten) {
  const std::vector<double> cells = {1, 2, 3, 4, 5, 6};
  const platform::SharedBytes bytes(cells.data(), cells.size() * sizeof(double));
  ASSERT_TRUE(bytes.valid());
  Double_Matrix a, b;
  ASSERT_TRUE(a.AllocSharedCopy(bytes, 3, 2));
  ASSERT_TRUE(b.AllocSharedCopy(bytes, 3, 2));
  EXPECT_EQ(a.Rows[1][2], 6);
  a.Rows[1][2] = -1;
  EXPECT_EQ(b.Rows[1][2], 6);
  EXPECT_EQ(std::vector<double>(b.Block(), b.Block() + 6), cells);

  // A shape that does not fit the bytes leaves the matrix empty.
  for (const auto& [cols, rows] : {std::pair{2, 2}, std::pair{4, 2}, std::pair{0, 6}}) {
    // (2,2) and (4,2) need 4 and 8 cells against the 6 doubles held, and (0,6) has no columns, so
    // every case is refused.
    EXPECT_FALSE(b.AllocSharedCopy(bytes, cols, rows));
    EXPECT_FALSE(b.IsValid());
    EXPECT_EQ(b.Cols, 0);
  }
  a.Alloc(2, 2);  // the shared copy is given back
  EXPECT_EQ(a.Cols, 2);
}

TEST(Containers, SecondAllocReplacesTheStorage) {
  // Run under the leak checker: the first storage must be released.
  Char_Vect c;
  c.Alloc(4);
  c.Alloc(9);
  EXPECT_EQ(c.Len, 9);
  Double_Vect v;
  v.Alloc(3);
  v.Alloc(5);
  EXPECT_EQ(v.Len, 5);
  Double_Matrix m;
  m.Alloc(2, 2);
  m.Alloc(4, 3);
  EXPECT_EQ(m.Cols, 4);
  EXPECT_EQ(m.RowCount, 3);
}

// Each Free, including FreeAux, runs on never-allocated objects and then again on already freed
// ones, and Zero on empty containers has nothing to touch.
TEST(Containers, FreeOnEmptyAndTwiceIsHarmless) {
  Char_Vect c;
  Double_Vect v;
  Double_Matrix m;
  Word_Image w;
  for (int i = 0; i < 2; ++i) {
    c.Free();
    v.Free();
    m.Free();
    w.Free();
    w.FreeAux();
  }
  EXPECT_EQ(c.Len, 0);
  EXPECT_EQ(v.Len, 0);
  EXPECT_FALSE(w.IsValid());
  v.Zero();  // nothing to clear
  w.Zero();
}

TEST(Containers, WordImageDefaults) {
  Word_Image w;
  EXPECT_EQ(w.Width, 0);
  EXPECT_EQ(w.Height, 0);
  EXPECT_EQ(w.MaxValue, 32640);
  EXPECT_EQ(w.AuxValue, 12);
  EXPECT_EQ(w.AuxBuffer, nullptr);
  // The eight offsets go round the centre pixel, starting from (-1, 0).
  const std::int32_t expected[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(w.Neighbours[i][0], expected[i][0]) << i;
    EXPECT_EQ(w.Neighbours[i][1], expected[i][1]) << i;
  }
}

TEST(Containers, WordImageAllocKeepsPixelsOnlyAtTheSameSize) {
  Word_Image w;
  w.Alloc(4, 3);
  Fill(w, 7);
  const std::int16_t* block = w.Block();
  w.Alloc(4, 3);
  EXPECT_EQ(w.Block(), block);
  // At the same size the block is kept, so the pixel at column 3, row 2 still holds 7 + 2 * 100 +
  // 3.
  EXPECT_EQ(w.Rows[2][3], 7 + 203);
  w.Alloc(3, 4);
  EXPECT_EQ(w.Width, 3);
  EXPECT_EQ(w.Height, 4);
  // A new shape lays the rows out again: with width 3, row 3 begins 9 cells in.
  EXPECT_EQ(w.Rows[3], w.Block() + 9);
}

TEST(Containers, BlitCopiesOnlyWhenTheSourceFitsEntirely) {
  struct Case {
    std::int32_t x, y;
    bool copied;
  };
  // A 4 x 3 source at (6,7) covers columns 6 to 9 and rows 7 to 9, which is exactly the 10 x 10
  // edge. (7,7) and (6,8) overhang by one, negative positions fall outside, and the largest int32
  // x would overflow x + 4.
  const Case cases[] = {{6, 7, true},
                        {0, 0, true},
                        {7, 7, false},
                        {6, 8, false},
                        {-1, 0, false},
                        {0, -1, false},
                        {std::numeric_limits<std::int32_t>::max(), 0, false}};
  Word_Image source;
  source.Alloc(4, 3);
  Fill(source, 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y);
    Word_Image target;
    target.Alloc(10, 10);
    target.Zero();
    target.Blit(source, c.x, c.y);
    int changed = 0;
    for (std::int32_t y = 0; y < 10; ++y)
      for (std::int32_t x = 0; x < 10; ++x) {
        const bool inside = c.copied && x >= c.x && x < c.x + 4 && y >= c.y && y < c.y + 3;
        const int expected = inside ? 1000 + (y - c.y) * 100 + (x - c.x) : 0;
        // Every source pixel is at least 1000, so counting nonzero pixels counts the copied ones.
        changed += target.Rows[y][x] != 0;
        ASSERT_EQ(target.Rows[y][x], expected) << x << "," << y;
      }
    // 12 is the 4 x 3 source area.
    EXPECT_EQ(changed, c.copied ? 12 : 0);
  }
  // Blitting an empty source leaves the target unchanged.
  Word_Image empty, target;
  target.Alloc(2, 2);
  target.Zero();
  target.Blit(empty, 0, 0);
  EXPECT_EQ(target.Rows[1][1], 0);
}

TEST(Containers, MaxGivesTheFirstLargestElement) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> values;
    double max;
    std::int32_t index;
  };
  // On ties the earlier index wins ({3, 7, 7, 1} gives 1), and an empty vector gives 0 at index 0.
  const Case cases[] = {
      {{3.0, 7.0, 7.0, 1.0}, 7.0, 1}, {{-4.5}, -4.5, 0}, {{}, 0.0, 0}, {{-3.0, -1.0, -2.0}, -1.0, 1},
      {{1.0, 2.0, 2.0, 5.0}, 5.0, 3},
  };
  for (const Case& c : cases) {
    Double_Vect v;
    Assign(v, c.values);
    std::int32_t index = -1;
    EXPECT_EQ(v.Max(index), c.max) << testing::PrintToString(c.values);
    EXPECT_EQ(index, c.index) << testing::PrintToString(c.values);
  }
  // An unordered comparison replaces the best: a NaN takes the place of the
  // best, and the next element then takes the place of the NaN.
  struct NanCase {
    std::vector<double> values;
    std::int32_t index;
  };
  // {1, nan, 0.5}: nan replaces 1 at index 1, then comparing 0.5 with nan is unordered, so 0.5
  // replaces it at index 2. {nan, -9} ends at index 1 the same way.
  for (const NanCase& c : {NanCase{{1.0, 0.5, nan}, 2}, NanCase{{1.0, nan, 0.5}, 2}, NanCase{{nan, -9.0}, 1}}) {
    Double_Vect v;
    Assign(v, c.values);
    std::int32_t index = -1;
    const double max = v.Max(index);
    EXPECT_EQ(index, c.index) << testing::PrintToString(c.values);
    // NaN never equals itself, so a NaN maximum is checked with isnan.
    EXPECT_TRUE(std::isnan(c.values[index]) ? std::isnan(max) : max == c.values[index]);
  }
}

// CopyTo writes the source over the front of the destination. A longer destination keeps its
// length and tail, a shorter one grows, and an empty source returns false and leaves the
// destination as it was.
TEST(Containers, CopyToGrowsAShortDestinationAndKeepsALongOne) {
  Double_Vect source;
  Assign(source, {1, 2, 3});
  Double_Vect longer;
  Assign(longer, {9, 9, 9, 9, 9});
  EXPECT_TRUE(source.CopyTo(longer));
  EXPECT_EQ(longer.Len, 5);
  EXPECT_EQ((std::vector<double>(longer.Data.get(), longer.Data.get() + 5)), (std::vector<double>{1, 2, 3, 9, 9}));

  Double_Vect shorter;
  Assign(shorter, {9, 9});
  EXPECT_TRUE(source.CopyTo(shorter));
  EXPECT_EQ(shorter.Len, 3);
  EXPECT_EQ((std::vector<double>(shorter.Data.get(), shorter.Data.get() + 3)), (std::vector<double>{1, 2, 3}));

  Double_Vect empty, destination;
  Assign(destination, {4});
  EXPECT_FALSE(empty.CopyTo(destination));
  EXPECT_EQ(destination.Len, 1);
  EXPECT_EQ(destination.Data[0], 4);
}

}  // namespace
