#pragma once

#include "platform/Cp1251.h"

// Whether a folder an operator chose for a database is part of the program's
// own: the server program hands a database folder to the server account, and
// root runs what the program folder holds.

enum class ProgramFolderClash {
  None,                // apart from it, or a folder of the program folder's own (Data/DB1)
  ProgramFolder,       // the program folder itself
  HoldsProgramFolder,  // a folder above it ("/" among them)
  InServerFolder,      // DBServer of the program folder, or a folder inside it
  Unresolved,          // exists, but where it lies on disk cannot be told
};

// Judged by the folders on disk: every link, "." and ".." is resolved, and
// two names of one folder (a bind mount) count as that folder. A folder that
// does not exist clashes with nothing.
ProgramFolderClash ClashWithProgramFolder(const AnsiString& folder);
