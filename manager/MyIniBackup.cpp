#include "manager/MyIniBackup.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/Zemtar_showdebug.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"
#include "platform/SysPath.h"

namespace fs = std::filesystem;

namespace {

fs::path MyIni() { return platform::SysPath(platform::ProgramFile("DBServer/my.ini")); }
fs::path MyIniCopy() { return platform::SysPath(platform::ProgramFile("DBServer/my_copy.ini")); }

// Replaces `to` whole with `text`, read from `from`; a new file gets the mode
// of `from`.
int ReplaceWith(const fs::path& from, const fs::path& to, const std::string& text) {
  platform::FileInfo info;
  if (const int rc = platform::files().Status(from, info)) return rc;
  return platform::files().ReplaceFile(to, text, info.mode);
}

// Replaces `to` whole with the regular file `from` of at most the INI size.
int CopyWhole(const fs::path& from, const fs::path& to) {
  std::string text;
  if (const int rc = platform::files().ReadFile(from, platform::TIniFile::kMaxFileBytes, text)) return rc;
  return ReplaceWith(from, to, text);
}

void LogKeptCopy(const std::string& why) {
  ShowDebug(0, 0, "\"" + platform::FromSysPath(MyIniCopy()) + "\" " + why + ": my.ini is left as it is");
}

}  // namespace

bool IsCompleteMyIni(std::string_view text) {
  const platform::TIniFile ini = platform::TIniFile::FromText(text);
  for (const char* key : {"port", "basedir"})
    if (!ini.ValueExists("mysqld", key)) return false;
  return true;
}

bool SaveMyIniCopy() { return CopyWhole(MyIni(), MyIniCopy()) == 0; }

bool RestoreMyIniCopy() {
  if (CopyWhole(MyIniCopy(), MyIni()) != 0) return false;
  platform::files().Remove(MyIniCopy());
  return true;
}

bool RestoreMyIniLeftByImport() {
  platform::FileInfo info;
  if (platform::files().Status(MyIniCopy(), info, false) == ENOENT) return false;
  std::string text;
  if (const int rc = platform::files().ReadFile(MyIniCopy(), platform::TIniFile::kMaxFileBytes, text)) {
    LogKeptCopy(std::string("cannot be read (") + std::strerror(rc) + ")");
    return false;
  }
  if (!IsCompleteMyIni(text)) {
    LogKeptCopy("is not a complete copy of my.ini");
    return false;
  }
  if (const int rc = ReplaceWith(MyIniCopy(), MyIni(), text)) {
    LogKeptCopy(std::string("cannot be copied back (") + std::strerror(rc) + ")");
    return false;
  }
  platform::files().Remove(MyIniCopy());
  return true;
}
