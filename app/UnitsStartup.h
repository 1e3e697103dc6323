#pragma once

#include <functional>

// The units' start-up and exit steps, run explicitly by the program's main
// function in a fixed order (no C++ static initialiser builds program state).
// StartupUnits runs before the first window is created; ShutdownUnits runs
// the finalisers in reverse order after the message loop and before the
// windows are destroyed. ShutdownUnits undoes only what StartupUnits did.
// A step that throws ends StartupUnits with its exception, once every unit
// whose step began, that one included, has been shut down in reverse order.
void StartupUnits();
void ShutdownUnits();

// Called with each unit's name as its step runs (`starting` true at start-up,
// false at exit), every unit in the sequence included, whether it has work
// or not. Tests watch the order with it; an empty function watches nothing.
void SetUnitsObserver(std::function<void(const char* unit, bool starting)> observer);
