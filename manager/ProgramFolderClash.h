#pragma once

#include "platform/Cp1251.h"
#include "platform/ProgramFolderTree.h"

// Whether a folder an operator chose for a database is part of the program's
// own (platform::ProgramFolderTree judges it on disk, as the server program
// does).
using ProgramFolderClash = platform::ProgramFolderClash;

// Against the program folder of this run, read afresh.
ProgramFolderClash ClashWithProgramFolder(const AnsiString& folder);
