/*
 * Delete skips an out-of-range index; Names and ValueFromIndex go through operator[], whose at()
 * throws on one.
 */
#include "platform/StringList.h"

namespace platform {

void TStringList::Delete(int index) {
  if (index >= 0 && index < Count()) lines_.erase(lines_.begin() + index);
}

AnsiString TStringList::Names(int index) const {
  const AnsiString& line = (*this)[index];
  // "a=b=5" splits into "a=b" and "5"; a line without '=' gives empty text.
  const auto eq = line.rfind('=');
  return eq == AnsiString::npos ? AnsiString() : line.substr(0, eq);
}

AnsiString TStringList::ValueFromIndex(int index) const {
  const AnsiString& line = (*this)[index];
  const auto eq = line.rfind('=');
  return eq == AnsiString::npos ? AnsiString() : line.substr(eq + 1);
}

}  // namespace platform
