#pragma once

// The program's start: the application object, the units' start-up steps,
// the five windows in their order, the message loop, the units' finalisers in
// reverse order before the windows are destroyed. Returns 0; an exception
// that ends the start (a failed units' start-up, say) is shown, and the
// result is then 1. A manager that finds one already running on the program
// folder, or cannot take the folder's lock, also returns 1 (SecondManager.h).
int ProgramMain(int argc, char** argv);
