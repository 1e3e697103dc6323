/*
 * Builds DBAccounts from the Accounts section of accounts.ini in the program folder, each missing
 * key read as an empty text.
 */
#include "foundation/Accounts.h"

#include <cerrno>
#include <cstring>

#include "foundation/Zemtar_showdebug.h"
#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"

DBAccounts ReadDBAccounts() {
  const AnsiString path = platform::ProgramFile("accounts.ini");
  const platform::TIniFile ini(path);
  // A missing file (ENOENT) is silent; any other load error is reported with the path and its
  // errno text, and the reads still go ahead.
  if (ini.LoadError() != 0 && ini.LoadError() != ENOENT)
    ShowDebug(0, 0, "\"" + path + "\" cannot be read (" + std::strerror(ini.LoadError()) + ") in ReadDBAccounts()");
  const auto read = [&ini](const char* key) { return ini.ReadString("Accounts", key, ""); };
  DBAccounts a;
  a.DBOwnerUser = read("DBOwnerUser");
  a.DBOwnerPassword = read("DBOwnerPassword");
  a.DBAltUser = read("DBAltUser");
  a.DBAltPassword = read("DBAltPassword");
  a.DBWorkUser = read("DBWorkUser");
  a.DBWorkPassword = read("DBWorkPassword");
  a.LegacyRootPassword = read("LegacyRootPassword");
  return a;
}
