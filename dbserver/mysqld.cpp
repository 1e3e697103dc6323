// The database server program, placed as DBServer/bin/mysqld in the program
// folder: runs MariaDB's server with DBServer/my.ini.
//   mysqld                  the plain process
//   mysqld "<service>"      runs as that service of the service layer
// A starter that passes a lifeline (platform/Lifeline.h) has the server shut
// down as soon as it is gone.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "dbserver/ServerProcess.h"
#include "dbserver/ServerProgram.h"
#include "dbserver/StarterLifeline.h"

int main(int argc, char** argv) {
  const int lifeline = dbserver::TakeStarterLifeline();
  if (argc > 2) {
    std::fprintf(stderr, "usage: mysqld [service name]\n");
    return 2;
  }
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::fprintf(stderr, "mysqld: cannot find its own path\n");
    return 1;
  }
  const std::optional<std::string> service = argc == 2 ? std::optional<std::string>(argv[1]) : std::nullopt;
  return dbserver::RunServerProgram(service, exe.string(), dbserver::ServerProcess::kServerBinary, lifeline);
}
