#pragma once

#include <functional>

// The steps of the windows that change the program folder (a creation, a
// removal, an activation, an import or conversion, a service action) run
// only while this manager holds the folder's lock: another manager of the
// same folder would undo what they change. The program sets the check, which
// takes the lock again when its file was removed or replaced and ends the
// run when another manager took it meanwhile.

// `check` answers whether the lock is held; an empty one holds always (a
// window made on its own, as the tests make it).
void SetFolderLockCheck(std::function<bool()> check);
// Before a step: false when it must not run.
bool FolderLockHeld();
