#pragma once

#include <vector>

#include "platform/Cp1251.h"

// Whether a folder chosen for a database lies in another database's folder
// or holds one. A database's folder is given to the server account, which
// may then put a link in place of any folder inside it, and root, starting
// the inner database, would follow that link.
enum class DatabaseNesting {
  None,
  InsideDatabase,  // a folder above it is another database's folder
  HoldsDatabase,   // it holds the folder of a listed database
};

// Another database's folder is the folder of an entry of `listedFolders`
// (full paths) or any folder that holds a database (a folder "mysql" and the
// file zemtar1.dat). Folders are compared by device and inode, walking up
// from the chosen folder (from the nearest existing folder above it, when it
// does not exist yet) and from each listed folder; the chosen folder being
// itself a database's folder is not nesting.
DatabaseNesting NestingWithDatabases(const AnsiString& folder, const std::vector<AnsiString>& listedFolders);
