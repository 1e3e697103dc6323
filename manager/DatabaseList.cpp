#include "manager/DatabaseList.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "manager/FileErrors.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/SysPath.h"

DatabaseList::DatabaseList(AnsiString iniPath) : iniPath_(std::move(iniPath)) {}

int DatabaseList::Load() {
  platform::files().RemoveStaleTemporaries(platform::SysPath(iniPath_));
  const kolvar_ini::Contents contents = kolvar_ini::Read(iniPath_);
  loadError_ = contents.readError == ENOENT ? 0 : contents.readError;
  if (loadError_ != 0) LogFileNotRead(iniPath_, loadError_, "the list of databases is empty and is not written");
  entries_.clear();
  entries_.reserve(contents.entries.size());
  for (const kolvar_ini::Entry& e : contents.entries)
    entries_.push_back({e.name, e.path, std::to_string(std::max(e.reservedSpace, kMinReservedSpaceMB))});
  activeIndex_ = contents.activeIndex;
  return loadError_;
}

DatabaseList::Result DatabaseList::Refused(int error) const {
  LogFileNotWritten(iniPath_, error, true);
  return {Outcome::Unreadable, error};
}

DatabaseList::Result DatabaseList::Prepare(const Entry& entry, platform::TIniFile& ini) const {
  if (Count() >= kolvar_ini::kMaxPlausibleCount) return {Outcome::Full, 0};
  if (ini.LoadError() != 0 && ini.LoadError() != ENOENT) return Refused(ini.LoadError());
  kolvar_ini::SetNewEntry(ini, Count() + 1, Count(), entry);
  if (ini.Text().size() > kolvar_ini::kMaxFileBytes) return {Outcome::TooLarge, 0};
  return {};
}

DatabaseList::Result DatabaseList::Write(platform::TIniFile& ini) const {
  try {
    ini.UpdateFile();
    return {};
  } catch (const platform::EIniFileException& e) {
    LogFileNotWritten(iniPath_, e.Error(), e.Unread());
    return {e.Unread() ? Outcome::Unreadable : Outcome::WriteFailed, e.Error()};
  }
}

DatabaseList::Result DatabaseList::CanAdd(const Entry& entry) const {
  platform::TIniFile ini = kolvar_ini::Open(iniPath_);
  return Prepare(entry, ini);
}

DatabaseList::Result DatabaseList::Add(const Entry& entry) {
  platform::TIniFile ini = kolvar_ini::Open(iniPath_);
  Result result = Prepare(entry, ini);
  if (result.Done()) result = Write(ini);
  if (result.Done()) entries_.push_back(entry);
  return result;
}

DatabaseList::Result DatabaseList::Activate(int index) {
  platform::TIniFile ini = kolvar_ini::Open(iniPath_);
  kolvar_ini::SetActiveIndex(ini, index);
  const Result result = Write(ini);
  if (result.Done()) activeIndex_ = index;
  return result;
}

DatabaseList::Result DatabaseList::Remove(int index) {
  std::vector<Entry> remaining = entries_;
  remaining.erase(remaining.begin() + index);
  int active = activeIndex_;
  if (index < active) --active;
  else if (index == active) active = -1;
  platform::TIniFile ini = kolvar_ini::Open(iniPath_);
  kolvar_ini::SetAfterRemoval(ini, active, Count(), remaining);
  const Result result = Write(ini);
  if (result.Done()) {
    entries_ = std::move(remaining);
    activeIndex_ = active;
  }
  return result;
}
