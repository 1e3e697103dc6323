#include "platform/vcl/StringGrid.h"

#include <gtest/gtest.h>

namespace {

TEST(TStringGrid, HeaderRowCellsAndRowCount) {
  vcl::TStringGrid grid;
  grid.SetColCount(3);
  grid.SetRowCount(2);
  EXPECT_EQ(grid.RowCount(), 2);
  grid.SetCells(0, 0, Cp("Номер"));
  grid.SetCells(2, 1, Cp("Время"));
  EXPECT_EQ(grid.Cells(0, 0), Cp("Номер"));
  EXPECT_EQ(grid.Cells(2, 1), Cp("Время"));
  EXPECT_EQ(grid.Cells(1, 1), "");  // never written
  // Outside the grid: read as empty, writes ignored.
  grid.SetCells(3, 1, "x");
  grid.SetCells(0, 2, "x");
  EXPECT_EQ(grid.Cells(3, 1), "");
  EXPECT_EQ(grid.Cells(0, 2), "");
  EXPECT_EQ(grid.Cells(-1, 0), "");

  grid.SetRowCount(4);
  grid.SetCells(1, 3, "last");
  EXPECT_EQ(grid.Cells(1, 3), "last");
  // Shrinking drops the rows below with their cells; the header and one row stay.
  grid.SetRowCount(0);
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.Cells(0, 0), Cp("Номер"));
  EXPECT_EQ(grid.Cells(2, 1), Cp("Время"));
  grid.SetRowCount(4);
  EXPECT_EQ(grid.Cells(1, 3), "");
}

TEST(TStringGrid, RowSelectsAWholeRowBelowTheHeader) {
  vcl::TStringGrid grid;
  grid.SetColCount(4);
  grid.SetRowCount(5);
  EXPECT_EQ(grid.Row(), 0);
  grid.SetRow(3);
  EXPECT_EQ(grid.Row(), 3);
  EXPECT_EQ(grid.selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(grid.selectionModel()->selectedRows().front().row(), 2);  // the table's own count skips the header
  grid.SetRow(0);                                                     // the header cannot be selected
  grid.SetRow(5);                                                     // nor a row beyond the last
  EXPECT_EQ(grid.Row(), 3);
  grid.SetRangeSelect(true);
  grid.SetRow(1);
  EXPECT_EQ(grid.selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(grid.Row(), 1);
}

}  // namespace
