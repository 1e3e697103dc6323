#include "manager/MyIniBackup.h"

#include <filesystem>

#include "platform/ProgramFolder.h"
#include "platform/SysPath.h"

namespace fs = std::filesystem;

namespace {

fs::path MyIni() { return platform::SysPath(platform::ProgramFile("DBServer/my.ini")); }
fs::path MyIniCopy() { return platform::SysPath(platform::ProgramFile("DBServer/my_copy.ini")); }

}  // namespace

bool SaveMyIniCopy() {
  std::error_code ec;
  if (fs::copy_file(MyIni(), MyIniCopy(), fs::copy_options::overwrite_existing, ec) && !ec) return true;
  if (fs::is_regular_file(MyIniCopy(), ec)) fs::remove(MyIniCopy(), ec);  // a copy cut short
  return false;
}

bool RestoreMyIniCopy() {
  std::error_code ec;
  if (!fs::copy_file(MyIniCopy(), MyIni(), fs::copy_options::overwrite_existing, ec) || ec) return false;
  fs::remove(MyIniCopy(), ec);
  return true;
}

bool RestoreMyIniLeftByImport() {
  std::error_code ec;
  if (!fs::is_regular_file(MyIniCopy(), ec)) return false;
  RestoreMyIniCopy();
  return true;
}
