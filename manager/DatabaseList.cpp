#include "manager/DatabaseList.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "manager/FileErrors.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/SysPath.h"

namespace {

// The size an entry shows, as the load reads it: at least the smallest size,
// and 1024 for a text that is not a whole number.
int ShownSize(int reservedSpace) { return std::max(reservedSpace, DatabaseList::kMinReservedSpaceMB); }
int ShownSize(const AnsiString& sizeText) {
  int size = 0;
  return ShownSize(platform::TryStrToInt(sizeText, size) ? size : 1024);
}

// Whether an entry of the list is the entry the file holds, as the load
// would show it.
bool SameEntry(const DatabaseList::Entry& held, const kolvar_ini::Entry& file) {
  return held.name == file.name && held.path == file.path && ShownSize(held.sizeText) == ShownSize(file.reservedSpace);
}

}  // namespace

DatabaseList::DatabaseList(AnsiString iniPath) : iniPath_(std::move(iniPath)) {}

int DatabaseList::Load() {
  platform::files().RemoveStaleTemporaries(platform::SysPath(iniPath_));
  const kolvar_ini::Contents contents = kolvar_ini::Read(iniPath_);
  loadError_ = contents.readError == ENOENT ? 0 : contents.readError;
  if (loadError_ != 0) {
    LogFileNotRead(iniPath_, loadError_, "the list of databases is empty and is not written until it can be read");
    entries_.clear();
    activeIndex_ = -1;
    read_ = false;
    return loadError_;
  }
  Take(contents);
  return 0;
}

void DatabaseList::Take(const kolvar_ini::Contents& contents) {
  entries_.clear();
  entries_.reserve(contents.entries.size());
  for (const kolvar_ini::Entry& e : contents.entries)
    entries_.push_back({e.name, e.path, std::to_string(ShownSize(e.reservedSpace))});
  activeIndex_ = contents.activeIndex;
  loadError_ = 0;
  read_ = true;
}

DatabaseList::Result DatabaseList::Refused(int error) const {
  LogFileNotWritten(iniPath_, error, true);
  return {Outcome::Unreadable, error};
}

DatabaseList::Result DatabaseList::Reread(const platform::TIniFile& ini) {
  const kolvar_ini::Contents now = kolvar_ini::Read(ini);
  if (now.readError != 0 && now.readError != ENOENT) return Refused(now.readError);
  const bool sameEntries = now.entries.size() == entries_.size() &&
                           std::equal(entries_.begin(), entries_.end(), now.entries.begin(), SameEntry);
  if (read_ && sameEntries && now.activeIndex == activeIndex_) return {};
  Result result{read_ ? Outcome::Changed : Outcome::ReadAtLast, 0};
  const auto active = [](int index, const auto& entries) {
    return index >= 0 ? &entries.at(static_cast<std::size_t>(index)) : nullptr;
  };
  const Entry* before = active(activeIndex_, entries_);
  const kolvar_ini::Entry* after = active(now.activeIndex, now.entries);
  result.sameActive = read_ && (before && after ? SameEntry(*before, *after) : before == nullptr && after == nullptr);
  Take(now);
  return result;
}

DatabaseList::Result DatabaseList::Prepare(const Entry& entry, platform::TIniFile& ini) const {
  if (Count() >= kolvar_ini::kMaxPlausibleCount) return {Outcome::Full, 0};
  kolvar_ini::SetNewEntry(ini, Count() + 1, Count(), entry);
  // An active index that the file holds outside the list reads as none; it
  // would name the new entry, or one after it, once the list has grown.
  if (ini.ReadInteger("DataBases", "ActiveDBIndex", -1) != activeIndex_) kolvar_ini::SetActiveIndex(ini, activeIndex_);
  if (ini.Text().size() > kolvar_ini::kMaxFileBytes) return {Outcome::TooLarge, 0};
  return {};
}

DatabaseList::Result DatabaseList::Write(platform::TIniFile& ini, int removedIndex) {
  // What the file holds now, just before it is replaced: still this list, and
  // every entry section of it kept by the new text.
  const platform::TIniFile replaced = kolvar_ini::Open(iniPath_);
  if (Result now = Reread(replaced); !now.Done()) return now;
  if (!kolvar_ini::KeepsEverySection(replaced, ini, removedIndex)) {
    LogFileNotWritten(iniPath_, kolvar_ini::kSectionLost, false);
    return {Outcome::WriteFailed, kolvar_ini::kSectionLost};
  }
  try {
    ini.UpdateFile();
    return {};
  } catch (const platform::EIniFileException& e) {
    LogFileNotWritten(iniPath_, e.Error(), e.Unread());
    return {e.Unread() ? Outcome::Unreadable : Outcome::WriteFailed, e.Error()};
  }
}

DatabaseList::Result DatabaseList::Check() {
  const platform::TIniFile ini = kolvar_ini::Open(iniPath_);
  return Reread(ini);
}

DatabaseList::Result DatabaseList::CanAdd(const Entry& entry) {
  platform::TIniFile ini = kolvar_ini::Open(iniPath_);
  Result result = Reread(ini);
  if (result.Done()) result = Prepare(entry, ini);
  return result;
}

DatabaseList::Result DatabaseList::Add(const Entry& entry) {
  platform::TIniFile ini = kolvar_ini::Open(iniPath_);
  Result result = Reread(ini);
  if (result.Done()) result = Prepare(entry, ini);
  if (result.Done()) result = Write(ini);
  if (result.Done()) {
    // As the file reads them back, so that the next comparison finds them.
    const AnsiString section = kolvar_ini::SectionName(Count());
    entries_.push_back({ini.ReadString(section, "Name", ""), ini.ReadString(section, "Path", ""), entry.sizeText});
  }
  return result;
}

DatabaseList::Result DatabaseList::Activate(int index) {
  platform::TIniFile ini = kolvar_ini::Open(iniPath_);
  Result result = Reread(ini);
  if (!result.Done()) return result;
  kolvar_ini::SetActiveIndex(ini, index);
  result = Write(ini);
  if (result.Done()) activeIndex_ = index;
  return result;
}

DatabaseList::Result DatabaseList::Remove(int index) {
  platform::TIniFile ini = kolvar_ini::Open(iniPath_);
  Result result = Reread(ini);
  if (!result.Done()) return result;
  std::vector<Entry> remaining = entries_;
  remaining.erase(remaining.begin() + index);
  int active = activeIndex_;
  if (index < active) --active;
  else if (index == active) active = -1;
  kolvar_ini::SetAfterRemoval(ini, active, Count(), remaining);
  result = Write(ini, index);
  if (result.Done()) {
    entries_ = std::move(remaining);
    activeIndex_ = active;
  }
  return result;
}
