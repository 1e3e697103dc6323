#pragma once

#include "platform/Cp1251.h"

// The database server's service, as every caller names and registers it.
inline constexpr char kDBServiceName[] = "Zemtar DB Server";

// The server program of the program folder: <program folder>/DBServer/bin/mysqld.
AnsiString DBServerProgramPath();

// The registered command line: the quoted program path, a blank and the
// quoted service name.
AnsiString ServiceCommandLine(const AnsiString& exePath, const AnsiString& name);
