#pragma once

#include <string>
#include <vector>

#include "platform/Cp1251.h"

namespace platform {

// The class library's string list used as a name=value list. A line splits at
// its last equals sign, so a name may itself hold one (the values held here
// are numbers).
class TStringList {
 public:
  int Count() const { return static_cast<int>(lines_.size()); }
  void Add(const AnsiString& line) { lines_.push_back(line); }
  void Delete(int index);
  void Clear() { lines_.clear(); }
  const AnsiString& operator[](int index) const { return lines_.at(static_cast<std::size_t>(index)); }

  AnsiString Names(int index) const;           // the text before the last "="
  AnsiString ValueFromIndex(int index) const;  // the text after it

 private:
  std::vector<AnsiString> lines_;
};

}  // namespace platform
