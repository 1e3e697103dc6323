#pragma once

#include <functional>

#include "platform/Cp1251.h"

// The search in the debug window's list of analysed numbers.
namespace debug_search {

// The text of a cell of the list (column, row).
using CellText = std::function<AnsiString(int col, int row)>;

// The next row, going upwards, whose number, date or time column (0, 1 or 2)
// holds `text` (case-sensitive, anywhere); 0 when none. The search starts
// above `findRow`, the last hit, or at the list's last row when `findRow` is
// 0, and ends at row 1 (row 0 is the header).
int FindNextRow(const CellText& cell, int rowCount, const AnsiString& text, int findRow);

}  // namespace debug_search
