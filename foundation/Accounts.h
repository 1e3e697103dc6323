#pragma once

#include "platform/Cp1251.h"

// The database accounts of this installation, from "accounts.ini" beside the
// program (section "Accounts", code page 1251). The installation writes that
// file; a missing file or key reads as the empty text, and so does a file
// that cannot be read (not a regular file, over 1 MiB), with an ERROR line. The passwords are
// secrets: they are never logged or shown.
struct DBAccounts {
  AnsiString DBOwnerUser, DBOwnerPassword;  // creates and upgrades the schema
  AnsiString DBAltUser, DBAltPassword;      // every connection of an open with account 0
  AnsiString DBWorkUser, DBWorkPassword;    // the working (read/write) account
  AnsiString LegacyRootPassword;            // "root" of an old-format database's server
};

// Reads the file anew at every call.
DBAccounts ReadDBAccounts();
