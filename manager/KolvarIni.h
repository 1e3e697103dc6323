#pragma once

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Cp1251.h"
#include "platform/IniFile.h"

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
  int readError = 0;  // 0, ENOENT for no file, or why the file could not be read
};

// The most entries a list holds: counts above this are taken for a damaged
// file (the list then ends with the last DB section that exists), and an
// addition beyond it is refused.
constexpr int kMaxPlausibleCount = 10000;
// The longest display name the window takes (code page 1251: a byte a
// character) and the longest folder (the file system's longest path; its
// code page 1251 text is never longer).
constexpr int kMaxNameLength = 255;
constexpr int kMaxFolderLength = PATH_MAX - 1;

// The largest list the program writes: every entry with the longest name and
// folder (each in the quotes a value that begins or ends with a blank or a
// quote takes), each section after a blank line, every number at its longest.
constexpr std::uint64_t kLargestEntryBytes = sizeof("\r\n[DB10000]\r\n") - 1 + sizeof("Name=\"\"\r\n") - 1 +
                                             kMaxNameLength + sizeof("Path=\"\"\r\n") - 1 + kMaxFolderLength +
                                             sizeof("ReservedSpace=-2147483648\r\n") - 1;
constexpr std::uint64_t kLargestListBytes =
    sizeof("[DataBases]\r\nCount=-2147483648\r\nActiveDBIndex=-2147483648\r\n") - 1 +
    std::uint64_t{kMaxPlausibleCount} * kLargestEntryBytes;
// The read bound of the list: well above the largest list, so that a file the
// program wrote is always read (and one edited by hand has room to spare).
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{128} << 20;
static_assert(kMaxFileBytes >= 2 * kLargestListBytes);

AnsiString Path();  // the program folder + "/Kolvar.ini"

// The readError of a file whose sections do not say one list (see Read).
constexpr int kUnclearList = EBADMSG;

// Reads the list. A missing file, section or key reads as its default. A
// negative Count reads as 0, an implausible one is cut back to the sections
// present, and an ActiveDBIndex outside the list reads as -1. A file that
// cannot be read (not a regular file, larger than kMaxFileBytes, no
// permission, an I/O error) reads as an empty list; readError tells why. So
// does a file whose sections do not say one list (kUnclearList): a Count that
// is no whole number, no Count beside DBn sections, or a DBn section past
// Count; the list it meant is not guessed at.
Contents Read(const AnsiString& iniPath);
// The same, of a file already opened with Open().
Contents Read(const platform::TIniFile& ini);

// The section of entry `index` (0-based): "DB" + (index + 1).
AnsiString SectionName(int index);

struct EntryText {
  AnsiString name;
  AnsiString path;
  AnsiString sizeText;
};

// The file opened for one change, read with the list's bound. A file that
// could not be read is never written over: UpdateFile() refuses it.
platform::TIniFile Open(const AnsiString& iniPath);
// The changes of the operations: an added entry (Count and the entry's
// section), the active index, the whole list after a removal (Count and
// ActiveDBIndex, the old sections DB1..DB(oldCount) erased, the remaining
// entries densely numbered).
void SetNewEntry(platform::TIniFile& ini, int count, int index, const EntryText& entry);
void SetActiveIndex(platform::TIniFile& ini, int activeIndex);
// Whether `next` keeps every DBn section of `replaced`, with its Name and
// Path: at its own number, or, after the removal of entry `removedIndex`
// (-1 for none), the sections after the removed one a number lower.
bool KeepsEverySection(const platform::TIniFile& replaced, const platform::TIniFile& next, int removedIndex);
// The errno of a write refused because it would lose a section.
constexpr int kSectionLost = ECANCELED;

void SetAfterRemoval(platform::TIniFile& ini, int activeIndex, int oldCount, const std::vector<EntryText>& remaining);

}  // namespace kolvar_ini
