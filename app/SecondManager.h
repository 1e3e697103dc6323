#pragma once

#include <filesystem>

// One manager runs on a program folder at a time: two would each keep their
// own picture of the database list, my.ini and the service, and each would
// undo what the other changed. The first holds the lock on this file for its
// whole run (a crash releases it).
std::filesystem::path ManagerLockFile();

// A second manager's whole run: it tells the operator, in a box, that the
// folder's manager already runs, and gives the exit code (1). It reads and
// writes nothing of the program folder, the log included.
int RefuseSecondManager(int argc, char** argv);
