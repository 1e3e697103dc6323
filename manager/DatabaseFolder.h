#pragma once

#include "platform/Cp1251.h"

// The folder of a new database: the checks before it is used and its
// preparation from the server's template system tables.

// A folder holds a database when it has a folder "mysql", a folder
// "ZemtarDB" or the file zemtar1.dat, in any letter case. A folder that
// cannot be listed holds none (a missing folder included).
bool IsOccupiedByDatabase(const AnsiString& folder);

// Whether the folder's entries can be listed.
bool CanListFolder(const AnsiString& folder);

// Creates folder/mysql with a copy of every file of `templateDir` and the
// empty schema folder folder/zemtardb. On failure removes what it created
// itself, and only that, and gives false.
bool PopulateDatabaseFolder(const AnsiString& folder, const AnsiString& templateDir);

// The megabytes (rounded up) that PopulateDatabaseFolder takes on a disk:
// every file of `templateDir` rounded up to whole 4 KiB blocks, and a block
// for each folder it makes. 0 when the template cannot be listed (the copy
// then fails).
int PopulatedFolderMB(const AnsiString& templateDir);

// Removes what PopulateDatabaseFolder made in `folder` (an addition to the
// list that failed after it): the folders "mysql" and "zemtardb".
void RemovePreparedDatabaseFolder(const AnsiString& folder);

// The template system tables of the program folder: DBServer/share/mysql.
AnsiString TemplateTablesDir();
