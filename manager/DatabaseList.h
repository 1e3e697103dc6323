#pragma once

#include <vector>

#include "manager/KolvarIni.h"
#include "platform/Cp1251.h"

// The manager's list of databases and its file Kolvar.ini: the entries (a
// display name, the folder as stored, the reserved size in MB as text), which
// of them is active, and the operations on them with their rules. Each
// operation first reads the file and compares it with the list: when the file
// holds another list (another writer changed it, or it could not be read
// before), nothing is written and the list takes what the file holds. Then
// the operation replaces the file once, whole, and changes the list only when
// that write succeeded: after an operation the list is what the file holds,
// whether the operation took place or not. A file that exists and cannot be
// read is never written over.
class DatabaseList {
 public:
  using Entry = kolvar_ini::EntryText;

  enum class Outcome {
    Done,
    Full,         // an addition beyond kolvar_ini::kMaxPlausibleCount entries
    TooLarge,     // an addition that would make the file larger than its read bound
    Unreadable,   // the file exists and cannot be read: it is not written over
    WriteFailed,  // the file could not be replaced and is as it was
    // Nothing written: the file held another list than this one, which now
    // holds what the file holds.
    Changed,
    // Nothing written: the file is read for the first time since a read
    // failed (at Load), and the list now holds what it holds.
    ReadAtLast,
  };
  struct Result {
    Outcome outcome = Outcome::Done;
    int error = 0;  // the errno of Unreadable and WriteFailed
    // Changed and ReadAtLast: whether the active entry is the one it was
    // (the same name, folder and size, or none before and after).
    bool sameActive = true;
    bool Done() const { return outcome == Outcome::Done; }
    bool Reloaded() const { return outcome == Outcome::Changed || outcome == Outcome::ReadAtLast; }
  };

  // The smallest reserved size an entry holds; a smaller one in the file
  // reads as this, as the size field shows it.
  static constexpr int kMinReservedSpaceMB = 128;

  explicit DatabaseList(AnsiString iniPath);

  // Removes the temporaries that killed writers left beside the file, then
  // reads the list. A file that cannot be read gives the empty list with one
  // ERROR line in the log, and no operation writes until a read succeeds. 0,
  // or the errno of the failed read (ENOENT, a missing file, counts as read).
  int Load();
  int LoadError() const { return loadError_; }
  const AnsiString& FilePath() const { return iniPath_; }

  int Count() const { return static_cast<int>(entries_.size()); }
  int ActiveIndex() const { return activeIndex_; }  // -1 for none
  const Entry& At(int index) const { return entries_.at(static_cast<std::size_t>(index)); }

  // Every operation below first reads the file: Unreadable (with one ERROR
  // line) when it cannot, Changed or ReadAtLast when it holds another list
  // than this one, which then holds what the file holds. Only when the file
  // holds this list does the operation go on.

  // Whether the file still holds this list, with nothing written: Done,
  // Unreadable, Changed or ReadAtLast.
  Result Check();
  // What Add would come to, with nothing written: also Full or TooLarge.
  Result CanAdd(const Entry& entry);
  // Appends an entry: Count and the entry's section. The list holds the
  // name and folder as the file reads them back.
  Result Add(const Entry& entry);
  // Marks entry `index` active: ActiveDBIndex.
  Result Activate(int index);
  // Removes entry `index` (an index of the list) and numbers the others
  // densely again; the active index follows its entry, and is -1 when that
  // entry is the one removed.
  Result Remove(int index);

 private:
  // Compares the file, opened for an operation, with the list; takes what
  // it holds when they differ.
  Result Reread(const platform::TIniFile& ini);
  // Holds what a successful read of the file found.
  void Take(const kolvar_ini::Contents& contents);
  // Applies an addition to the file opened for it; Done, Full or TooLarge.
  Result Prepare(const Entry& entry, platform::TIniFile& ini) const;
  // Replaces the file with `ini`, which removes entry `removedIndex` (-1 for
  // none), once the file read again still holds this list and `ini` keeps
  // every other entry section of it (else WriteFailed, kolvar_ini::kSectionLost);
  // a refusal or failure is one ERROR line.
  Result Write(platform::TIniFile& ini, int removedIndex = -1);
  Result Refused(int error) const;

  AnsiString iniPath_;
  std::vector<Entry> entries_;
  int activeIndex_ = -1;
  int loadError_ = 0;
  bool read_ = false;  // the list holds what a successful read found
};
