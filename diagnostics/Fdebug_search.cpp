/*
 * Searches upwards, starting above the last hit, for the text in columns 0 to 2; row 0 is never
 * searched.
 */
#include "diagnostics/Fdebug_search.h"

namespace debug_search {

int FindNextRow(const CellText& cell, int rowCount, const AnsiString& text, int findRow) {
  const int start = findRow != 0 ? findRow - 1 : rowCount - 1;
  for (int row = start; row >= 1; --row) {
    for (int col = 0; col < 3; ++col)
      if (cell(col, row).find(text) != AnsiString::npos) return row;
  }
  return 0;
}

}  // namespace debug_search
