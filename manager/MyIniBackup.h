#pragma once

// DBServer/my.ini is saved as DBServer/my_copy.ini while an import points the
// server elsewhere, and put back at its end.

// Copies my.ini over my_copy.ini; false, with no copy left behind, when the
// copy cannot be made.
bool SaveMyIniCopy();

// Copies my_copy.ini back over my.ini and deletes the copy. When the copy
// back fails the copy stays, so that the next start can restore it.
bool RestoreMyIniCopy();

// At start: a copy left behind by an import that never ended is restored.
// True when there was one.
bool RestoreMyIniLeftByImport();
