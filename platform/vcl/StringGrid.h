#pragma once

#include <QTableWidget>

#include "platform/Cp1251.h"

namespace vcl {

// The string grid with one fixed header row and no fixed column. Rows are
// counted as the grid shows them: row 0 is the header, RowCount includes it,
// and the grid always keeps at least one row below the header. Cells hold
// code page 1251 text; the operator cannot edit them.
class TStringGrid : public QTableWidget {
  Q_OBJECT
 public:
  explicit TStringGrid(QWidget* parent = nullptr);

  int RowCount() const { return rowCount() + 1; }
  // Rows below the header beyond the new count are dropped with their cells;
  // added rows are empty. A count below 2 reads as 2.
  void SetRowCount(int count);
  int ColCount() const { return columnCount(); }
  void SetColCount(int count);

  // "" for a cell outside the grid or never written.
  AnsiString Cells(int col, int row) const;
  // A cell outside the grid is ignored.
  void SetCells(int col, int row, const AnsiString& text);

  // The selected row (0 when none), and its selection: the whole row is
  // selected and scrolled into view.
  int Row() const;
  void SetRow(int row);

  void SetColWidth(int col, int width) { setColumnWidth(col, width); }
  void SetDefaultRowHeight(int height);
  // Whether the operator may select a range of rows (one row otherwise).
  void SetRangeSelect(bool on);
};

}  // namespace vcl
