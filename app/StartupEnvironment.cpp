/*
 * Forces the first environment reads here; the conversion's result is discarded.
 */
#include "app/StartupEnvironment.h"

#include <time.h>

#include "platform/Cp1251.h"
#include "platform/ServerPorts.h"

void ReadEnvironmentBeforeThreads() {
  platform::FixServerPorts();
  tzset();
  platform::Utf8ToCp1251("Ё");  // loads the converters' configuration
}
