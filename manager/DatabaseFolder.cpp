#include "manager/DatabaseFolder.h"

#include <filesystem>

#include "platform/Cp1251.h"
#include "platform/ProgramFolder.h"
#include "platform/SysPath.h"

namespace fs = std::filesystem;

bool IsOccupiedByDatabase(const AnsiString& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(platform::SysPath(folder), ec)) {
    const AnsiString name = platform::FromSysPath(entry.path().filename());
    std::error_code typeEc;
    const bool isDir = entry.is_directory(typeEc);
    if (isDir && (platform::SameText(name, "mysql") || platform::SameText(name, "ZemtarDB"))) return true;
    if (!isDir && platform::SameText(name, "zemtar1.dat")) return true;
  }
  return false;
}

bool PopulateDatabaseFolder(const AnsiString& folder, const AnsiString& templateDir) {
  const fs::path mysql = platform::SysPath(folder) / "mysql";
  const fs::path schema = platform::SysPath(folder) / "zemtardb";
  std::error_code ec;
  const bool ok = fs::create_directory(mysql, ec) && !ec &&
                  (fs::copy(platform::SysPath(templateDir), mysql, fs::copy_options::recursive, ec), !ec) &&
                  fs::create_directory(schema, ec) && !ec;
  if (!ok) {
    std::error_code ignored;
    fs::remove_all(mysql, ignored);
    fs::remove_all(schema, ignored);
  }
  return ok;
}

AnsiString TemplateTablesDir() { return platform::ProgramFile("DBServer/share/mysql"); }
