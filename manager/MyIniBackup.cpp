/*
 * Saves DBServer/my.ini as my_copy.ini, puts it back, and recovers a copy left by an import that
 * never ended. Every read goes through ReadWhole with the INI size limit. Every write replaces a
 * whole file through ReplaceFile, only after Replaceable finds the target missing or readable,
 * with its mode held within kMyIniMode. RestoreMyIniLeftByImport checks a left copy with
 * IsCompleteMyIni before it overwrites my.ini. MyIniSnapshot keeps my.ini's bytes from its
 * construction for Restore.
 */
#include "manager/MyIniBackup.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/Zemtar_showdebug.h"
#include "manager/FileErrors.h"
#include "manager/LaidOutMyIni.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"
#include "platform/SysPath.h"

namespace fs = std::filesystem;

namespace {

fs::path MyIni() { return platform::SysPath(platform::ProgramFile("DBServer/my.ini")); }
fs::path MyIniCopy() { return platform::SysPath(platform::ProgramFile("DBServer/my_copy.ini")); }

int ReadWhole(const fs::path& path, std::string& text) {
  return platform::files().ReadFile(path, platform::TIniFile::kMaxFileBytes, text);
}

// 0 when `path` may be replaced: it does not exist or it can be read. What
// cannot be read is never written over.
int Replaceable(const fs::path& path) {
  std::string ignored;
  const int rc = ReadWhole(path, ignored);
  // A missing target counts as replaceable; any other read error is passed on.
  return rc == ENOENT ? 0 : rc;
}

// Replaces `to` whole with `text`, read from `from` (a new file gets the mode
// of `from`; neither is ever wider than my.ini's), unless `to` cannot be
// read; a failure is logged.
bool ReplaceWith(const fs::path& from, const fs::path& to, const std::string& text) {
  if (const int rc = Replaceable(to)) {
    LogFileNotWritten(platform::FromSysPath(to), rc, true);
    return false;
  }
  platform::FileInfo info;
  int rc = platform::files().Status(from, info);
  // The mode is masked: a source of 0666 gives 0644, and one of 0600 stays 0600.
  if (rc == 0) rc = platform::files().ReplaceFile(to, text, info.mode & kMyIniMode, kMyIniMode);
  if (rc != 0) LogFileNotWritten(platform::FromSysPath(to), rc, false);
  return rc == 0;
}

// Replaces `to` whole with the regular file `from` of at most the INI size.
bool CopyWhole(const fs::path& from, const fs::path& to, const AnsiString& consequence) {
  std::string text;
  if (const int rc = ReadWhole(from, text)) {
    LogFileNotRead(platform::FromSysPath(from), rc, consequence);
    return false;
  }
  return ReplaceWith(from, to, text);
}

void LogKeptCopy(const std::string& why) {
  ShowDebug(0, 0, "\"" + platform::FromSysPath(MyIniCopy()) + "\" " + why + ": my.ini is left as it is");
}

}  // namespace

bool IsCompleteMyIni(std::string_view copy, std::string_view current) {
  const platform::TIniFile saved = platform::TIniFile::FromText(copy);
  if (!saved.ValueExists("mysqld", "port") || !saved.ValueExists("mysqld", "basedir")) return false;
  for (const AnsiString& key : platform::TIniFile::FromText(current).ReadSection("mysqld")) {
    // The data folder's three keys are skipped, since the import may have added them to current
    // after the copy was made.
    const bool added = platform::SameText(key, "datadir") || platform::SameText(key, "innodb_data_home_dir") ||
                       platform::SameText(key, "innodb_data_file_path");
    if (!added && !saved.ValueExists("mysqld", key)) return false;
  }
  return true;
}

bool SaveMyIniCopy() { return CopyWhole(MyIni(), MyIniCopy(), "no copy is made"); }

bool RestoreMyIniCopy() {
  // The copy is removed only after it was written back, so a failed restore leaves it for
  // RestoreMyIniLeftByImport at the next start.
  if (!CopyWhole(MyIniCopy(), MyIni(), "my.ini is left as it is")) return false;
  platform::files().Remove(MyIniCopy());
  return true;
}

bool RestoreMyIniLeftByImport() {
  platform::files().RemoveStaleTemporaries(MyIni());
  platform::files().RemoveStaleTemporaries(MyIniCopy());
  platform::FileInfo info;
  // Without a copy there is nothing to restore: false, with no log line.
  if (platform::files().Status(MyIniCopy(), info, false) == ENOENT) return false;
  std::string text;
  if (const int rc = ReadWhole(MyIniCopy(), text)) {
    LogKeptCopy(std::string("cannot be read (") + std::strerror(rc) + ")");
    return false;
  }
  std::string current;
  // A missing my.ini reads as empty, so only the copy's port and basedir are checked.
  if (const int rc = ReadWhole(MyIni(), current); rc != 0 && rc != ENOENT) {
    LogKeptCopy(std::string("cannot be checked against my.ini, which cannot be read (") + std::strerror(rc) + ")");
    return false;
  }
  if (!IsCompleteMyIni(text, current)) {
    LogKeptCopy("is not a complete copy of my.ini");
    return false;
  }
  if (!ReplaceWith(MyIniCopy(), MyIni(), text)) return false;
  platform::files().Remove(MyIniCopy());
  return true;
}

// text_ is declared before readError_, so it is already constructed when ReadWhole fills it here.
MyIniSnapshot::MyIniSnapshot() : readError_(ReadWhole(MyIni(), text_)) {}

int MyIniSnapshot::Restore() const {
  if (readError_ == ENOENT) return platform::files().Remove(MyIni());
  if (readError_ != 0) return readError_;
  // The bytes go back with kMyIniMode, whatever mode the file had before.
  return platform::files().ReplaceFile(MyIni(), text_, kMyIniMode, kMyIniMode);
}
