#pragma once

#include <vector>

#include "manager/KolvarIni.h"
#include "platform/Cp1251.h"

// The manager's list of databases and its file Kolvar.ini: the entries (a
// display name, the folder as stored, the reserved size in MB as text), which
// of them is active, and the operations on them with their rules. Each
// operation replaces the file once, whole, first, and changes the list only
// when that write succeeded: after an operation the list is what the file
// holds, whether the operation took place or not. A file that exists and
// cannot be read is never written over.
class DatabaseList {
 public:
  using Entry = kolvar_ini::EntryText;

  enum class Outcome {
    Done,
    Full,         // an addition beyond kolvar_ini::kMaxPlausibleCount entries
    TooLarge,     // an addition that would make the file larger than its read bound
    Unreadable,   // the file exists and cannot be read: it is not written over
    WriteFailed,  // the file could not be replaced and is as it was
  };
  struct Result {
    Outcome outcome = Outcome::Done;
    int error = 0;  // the errno of Unreadable and WriteFailed
    bool Done() const { return outcome == Outcome::Done; }
  };

  // The smallest reserved size an entry holds; a smaller one in the file
  // reads as this, as the size field shows it.
  static constexpr int kMinReservedSpaceMB = 128;

  explicit DatabaseList(AnsiString iniPath);

  // Removes the temporaries that killed writers left beside the file, then
  // reads the list. A file that cannot be read gives the empty list with one
  // ERROR line in the log. 0, or the errno of the failed read (ENOENT, a
  // missing file, counts as read).
  int Load();
  int LoadError() const { return loadError_; }
  const AnsiString& FilePath() const { return iniPath_; }

  int Count() const { return static_cast<int>(entries_.size()); }
  int ActiveIndex() const { return activeIndex_; }  // -1 for none
  const Entry& At(int index) const { return entries_.at(static_cast<std::size_t>(index)); }

  // What Add would come to, with nothing written: Done, Full, TooLarge or
  // Unreadable (with one ERROR line).
  Result CanAdd(const Entry& entry) const;
  // Appends an entry: Count and the entry's section.
  Result Add(const Entry& entry);
  // Marks entry `index` active: ActiveDBIndex.
  Result Activate(int index);
  // Removes entry `index` (an index of the list) and numbers the others
  // densely again; the active index follows its entry, and is -1 when that
  // entry is the one removed.
  Result Remove(int index);

 private:
  // Opens the file for a change and applies it; Done, Full, TooLarge or
  // Unreadable.
  Result Prepare(const Entry& entry, platform::TIniFile& ini) const;
  // Replaces the file with `ini`; a refusal or failure is one ERROR line.
  Result Write(platform::TIniFile& ini) const;
  Result Refused(int error) const;

  AnsiString iniPath_;
  std::vector<Entry> entries_;
  int activeIndex_ = -1;
  int loadError_ = 0;
};
