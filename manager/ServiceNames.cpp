/*
 * Builds the server program's path in the program folder and the service's quoted command line.
 */
#include "manager/ServiceNames.h"

#include "platform/ProgramFolder.h"

AnsiString DBServerProgramPath() { return platform::ProgramFile("DBServer/bin/mysqld"); }

AnsiString ServiceCommandLine(const AnsiString& exePath, const AnsiString& name) {
  return "\"" + exePath + "\" \"" + name + "\"";
}
