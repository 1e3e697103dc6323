#pragma once

#include <filesystem>

#include "platform/Cp1251.h"

namespace platform {
class InstanceLock;
}

// One manager runs on a program folder at a time: two would each keep their
// own picture of the database list, my.ini and the service, and each would
// undo what the other changed. The first holds the lock on this file for its
// whole run (a crash releases it).
std::filesystem::path ManagerLockFile();

// Why a manager that could not take `lock` does not start, as its box says:
// the folder's manager already runs, or the lock file cannot be used (a link,
// a folder or a FIFO at its name, another user's file, ...), named with the
// reason. "" when the lock is held.
AnsiString ManagerRefusal(const platform::InstanceLock& lock);

// Why a running manager whose lock file was removed or replaced ends: another
// manager holds the file now, or the lock cannot be taken again (the reason).
AnsiString ManagerLockLost(const platform::InstanceLock& lock);

// The whole run of a manager that does not start: it shows `text` in an error
// box and gives the exit code (1). It reads and writes nothing of the program
// folder, the log included.
int RefuseManager(int argc, char** argv, const AnsiString& text);
