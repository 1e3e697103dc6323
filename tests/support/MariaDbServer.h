#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

typedef struct st_mysql MYSQL;

namespace testing_support {

// A MariaDB server of a test's own: mariadbd started directly in a temporary
// folder on a free loopback port, with the settings the product's server runs
// with (lower_case_table_names=1, cp1251, a non-strict sql_mode, InnoDB in the
// shared tablespace, temporary files in the data folder's ".tmp"), stopped
// and removed when the object ends. Its system
// tables are copied from a template made once per build tree. Run as root,
// the server runs as the account mysql.
//
// The fixture talks to it as root (no password, over TCP) on a cp1251
// connection of its own, which never appears in the general log.
class MariaDbServer {
 public:
  MariaDbServer();  // throws std::runtime_error when the server cannot start
  ~MariaDbServer();
  MariaDbServer(const MariaDbServer&) = delete;
  MariaDbServer& operator=(const MariaDbServer&) = delete;

  int port() const { return port_; }
  std::string dataDir() const { return dir_ / "data"; }

  // Runs one statement as root; a failure fails the test and returns false.
  bool Execute(const std::string& sql);
  // The rows of a query as texts; SQL NULL reads as "NULL". A failure fails
  // the test and returns no rows.
  std::vector<std::vector<std::string>> Query(const std::string& sql);
  // Creates the account user@'%' with the password and grants it `privileges`
  // ON `on`: CreateAccount("owner", "secret", "ALL", "zemtardb.*").
  void CreateAccount(const std::string& user, const std::string& password, const std::string& privileges,
                     const std::string& on);

  // One command of the general log: "Connect", "Query", "Quit", ...
  struct LoggedCommand {
    long thread = 0;
    std::string command;
    std::string argument;  // the bytes as the client sent them
  };
  // Switches the general log on (again) and forgets what it held so far.
  void StartGeneralLog();
  // The commands of other connections since StartGeneralLog(), in order.
  std::vector<LoggedCommand> GeneralLog() const;

 private:
  bool TryStart();
  void Stop();

  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  MYSQL* admin_ = nullptr;
  std::uintmax_t generalLogMark_ = 0;
};

}  // namespace testing_support
