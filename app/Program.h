#pragma once

// The program's start: the application object, the units' start-up steps,
// the five windows in their order, the message loop, the units' finalisers in
// reverse order before the windows are destroyed. Escaping exceptions are
// shown. Returns 0, or 1 when a manager already runs on the program folder
// (SecondManager.h).
int ProgramMain(int argc, char** argv);
