#pragma once

#include <string>
#include <vector>

#include "platform/Cp1251.h"

// "Kolvar.ini" beside the program: the database list. Section DataBases holds
// Count and ActiveDBIndex; sections DB1, DB2, ... hold Name, Path and
// ReservedSpace of each entry in list order.
namespace kolvar_ini {

struct Entry {
  AnsiString name;
  AnsiString path;
  int reservedSpace = 1024;
};

struct Contents {
  int count = 0;         // the number of entries read
  int activeIndex = -1;  // -1, or an index of the entries
  std::vector<Entry> entries;
};

// Counts above this are taken for a damaged file: the list then ends with the
// last DB section that exists.
constexpr int kMaxPlausibleCount = 10000;

AnsiString Path();  // the program folder + "/Kolvar.ini"

// Reads the list. A missing file, section or key reads as its default. A
// negative Count reads as 0, an implausible one is cut back to the sections
// present, and an ActiveDBIndex outside the list reads as -1. A file that
// cannot be read (not a regular file, larger than 1 MiB) reads as an empty
// list, with one ERROR line in the log.
Contents Read(const AnsiString& iniPath);

// The section of entry `index` (0-based): "DB" + (index + 1).
AnsiString SectionName(int index);

// Each of the writes below is one user operation's change of the list: it
// replaces the file once, whole, or keeps the old file and raises
// EIniFileException.

// Writes Count and the section of the entry at `index` (AddDatabaseEntry).
void WriteNewEntry(const AnsiString& iniPath, int count, int index, const Entry& entry, const AnsiString& sizeText);
// Writes ActiveDBIndex (activation).
void WriteActiveIndex(const AnsiString& iniPath, int activeIndex);

struct EntryText {
  AnsiString name;
  AnsiString path;
  AnsiString sizeText;
};
// Rewrites the whole list after a removal: Count and ActiveDBIndex, the old
// sections DB1..DB(oldCount) erased, the remaining entries densely numbered.
void RewriteAfterRemoval(const AnsiString& iniPath, int activeIndex, int oldCount,
                         const std::vector<EntryText>& remaining);

}  // namespace kolvar_ini
