#pragma once

// The units' start-up and exit steps, run explicitly by the program's main
// function in a fixed order (no C++ static initialiser builds program state).
// StartupUnits runs before the first window is created; ShutdownUnits runs
// the finalisers in reverse order after the message loop and before the
// windows are destroyed. ShutdownUnits undoes only what StartupUnits did.
void StartupUnits();
void ShutdownUnits();
