#pragma once

#include <optional>
#include <string>

namespace dbserver {

// The server program DBServer/bin/mysqld: runs `serverBinary` (MariaDB's
// server) on DBServer/my.ini of the program folder that holds `exePath`,
// writes the data folder's log, and ends when the server ends. On a folder
// whose data files are missing the server first makes them in its bootstrap
// mode, serving nobody (FirstReservation.h), and serves once that has ended
// well. With a service
// name it runs as that service and reports its states. Given a lifeline
// (StarterLifeline.h, -1 for none), it shuts its server down as soon as the
// starter is gone. Returns the exit code.
int RunServerProgram(const std::optional<std::string>& serviceName, const std::string& exePath,
                     const std::string& serverBinary, int lifeline = -1);

}  // namespace dbserver
