#include "foundation/Accounts.h"

#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"

DBAccounts ReadDBAccounts() {
  const platform::TIniFile ini(platform::ProgramFile("accounts.ini"));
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
