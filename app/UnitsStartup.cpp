#include "app/UnitsStartup.h"

void StartupUnits() {}

void ShutdownUnits() {}
