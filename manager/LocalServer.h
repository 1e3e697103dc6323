#pragma once

#include <mysql.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>

#include "platform/Cp1251.h"

// Client connections of the import to the local server (127.0.0.1 over TCP),
// and the server program run as a plain process for an old database.

struct MysqlClose {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
using MysqlHandle = std::unique_ptr<MYSQL, MysqlClose>;

// One attempt, without a default schema; null when it fails (an empty user
// name fails at once: the client library would put the system account's
// name in its place). The connection waits for a statement's answer no
// longer than zemtar_mysql::StatementTimeoutSeconds.
MysqlHandle ConnectLocalServer(int port, const AnsiString& user, const AnsiString& password);

// DBServer/bin/mysqld of the program folder started as a plain process in
// DBServer/bin; it takes its settings from DBServer/my.ini.
class TemporaryServer {
 public:
  bool Start();
  // Whether the program or its server still runs.
  bool Alive() const;
  // Connects, trying again while the server is still starting, until it
  // answers, has ended or `boundMs` have passed; null when it never let the
  // account in.
  MysqlHandle Connect(int port, const AnsiString& user, const AnsiString& password, int boundMs) const;
  // Waits up to `boundMs` for the program and its server to end.
  bool WaitForEnd(int boundMs) const;
  // Ends the program and its server by force, and no other process; waits up
  // to `boundMs` for them.
  void EndByForce(int boundMs) const;

 private:
  pid_t pid_ = -1;
  std::uint64_t startTime_ = 0;
};
