/*
 * A QTableWidget whose grid row 0 is the horizontal header, while grid rows from 1 map to the
 * table row one lower. RowCount, Cells, SetCells, Row and SetRow all apply that offset. SetCells
 * writes row 0 through header items, so the constructor and SetColCount create one for every
 * column.
 */
#include "platform/vcl/StringGrid.h"

#include <QHeaderView>
#include <algorithm>

#include "platform/vcl/QtText.h"

namespace vcl {

// The header row is the table's horizontal header, so that it stays in place
// while the rows scroll; grid row r (r >= 1) is table row r - 1.

TStringGrid::TStringGrid(QWidget* parent) : QTableWidget(1, 5, parent) {
  verticalHeader()->hide();
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setWordWrap(false);
  for (int c = 0; c < columnCount(); ++c) setHorizontalHeaderItem(c, new QTableWidgetItem());
}

// A count of 5 gives 4 table rows. Any count under 2 still keeps one data row.
void TStringGrid::SetRowCount(int count) { setRowCount(std::max(count, 2) - 1); }

void TStringGrid::SetColCount(int count) {
  const int before = columnCount();
  setColumnCount(std::max(count, 1));
  // Only the columns added beyond the old count get new header items, so existing headers keep
  // their text.
  for (int c = before; c < columnCount(); ++c) setHorizontalHeaderItem(c, new QTableWidgetItem());
}

AnsiString TStringGrid::Cells(int col, int row) const {
  if (col < 0 || col >= columnCount() || row < 0 || row >= RowCount()) return {};
  const QTableWidgetItem* cell = row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
  return cell ? FromQ(cell->text()) : AnsiString();
}

void TStringGrid::SetCells(int col, int row, const AnsiString& text) {
  if (col < 0 || col >= columnCount() || row < 0 || row >= RowCount()) return;
  if (row == 0) {
    horizontalHeaderItem(col)->setText(ToQ(text));
    return;
  }
  if (QTableWidgetItem* cell = item(row - 1, col)) cell->setText(ToQ(text));
  else setItem(row - 1, col, new QTableWidgetItem(ToQ(text)));  // owned by the table
}

int TStringGrid::Row() const {
  const int row = currentRow();
  return row >= 0 ? row + 1 : 0;
}

void TStringGrid::SetRow(int row) {
  if (row < 1 || row >= RowCount()) return;
  const int col = std::max(currentColumn(), 0);
  // The current column is kept (0 if none), so only the row changes, and the whole row replaces
  // any earlier selection.
  setCurrentCell(row - 1, col, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (const QTableWidgetItem* cell = item(row - 1, col)) scrollToItem(cell);
  else scrollTo(model()->index(row - 1, col));
}

void TStringGrid::SetDefaultRowHeight(int height) {
  // The minimum is lowered first so that a height below it can take effect. Fixed stops the
  // operator from resizing rows.
  verticalHeader()->setMinimumSectionSize(std::min(height, verticalHeader()->minimumSectionSize()));
  verticalHeader()->setDefaultSectionSize(height);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

void TStringGrid::SetRangeSelect(bool on) {
  setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

}  // namespace vcl
