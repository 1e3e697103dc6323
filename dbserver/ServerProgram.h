#pragma once

#include <optional>
#include <string>

namespace dbserver {

// The server program DBServer/bin/mysqld: runs `serverBinary` (MariaDB's
// server) on DBServer/my.ini of the program folder that holds `exePath`,
// writes the data folder's log, and ends when the server ends. With a service
// name it runs as that service and reports its states. Given a lifeline
// (StarterLifeline.h, -1 for none), it shuts its server down as soon as the
// starter is gone. Returns the exit code.
int RunServerProgram(const std::optional<std::string>& serviceName, const std::string& exePath,
                     const std::string& serverBinary, int lifeline = -1);

}  // namespace dbserver
