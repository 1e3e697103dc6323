#pragma once

#include "platform/Cp1251.h"

// The folder of a new database: the checks before it is used and its
// preparation from the server's template system tables.

// A folder holds a database when it has a folder "mysql", a folder
// "ZemtarDB" or the file zemtar1.dat, in any letter case.
bool IsOccupiedByDatabase(const AnsiString& folder);

// Creates folder/mysql with a copy of every file of `templateDir` and the
// empty schema folder folder/zemtardb. On failure removes what it created and
// gives false.
bool PopulateDatabaseFolder(const AnsiString& folder, const AnsiString& templateDir);

// The template system tables of the program folder: DBServer/share/mysql.
AnsiString TemplateTablesDir();
