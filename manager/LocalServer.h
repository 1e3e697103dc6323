#pragma once

#include <mysql.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Cp1251.h"
#include "platform/Lifeline.h"

// Client connections of the import to the local server (127.0.0.1 over TCP),
// and the server program run as a plain process for an old database.

struct MysqlClose {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
using MysqlHandle = std::unique_ptr<MYSQL, MysqlClose>;

// The values of the first row a query gives (NULL as ""), or an empty row
// with `error` set.
std::vector<std::string> QueryFirstRow(MYSQL* m, const char* query, std::string& error);

// Whether two paths name one folder on disk (the same device and inode),
// whatever the paths.
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b);

// One attempt, without a default schema; null when it fails (an empty user
// name fails at once: the client library would put the system account's
// name in its place). The connection waits for a statement's answer no
// longer than zemtar_mysql::StatementTimeoutSeconds.
// `serverRefused`, when given, tells whether the server itself answered the
// attempt with a refusal (its own error, such as a refused account).
MysqlHandle ConnectLocalServer(int port, const AnsiString& user, const AnsiString& password,
                               bool* serverRefused = nullptr);

// DBServer/bin/mysqld of the program folder started as a plain process in
// DBServer/bin; it takes its settings from DBServer/my.ini. It holds a
// lifeline to this object: when the object is gone, or this process has
// ended however it ended, the server shuts itself down.
class TemporaryServer {
 public:
  TemporaryServer() = default;
  // The server program an earlier run started, as it recorded it (pid and
  // start time), to wait for and end; it holds no lifeline to this one.
  TemporaryServer(pid_t pid, std::uint64_t startTime) : pid_(pid), startTime_(startTime) {}

  bool Start();
  // The started program: its pid, its start time and its executable, as
  // the processes of the system name them.
  pid_t pid() const { return pid_; }
  std::uint64_t startTime() const { return startTime_; }
  std::string executable() const;
  // Whether the program or its server still runs.
  bool Alive() const;
  // Connects, trying again while the server is still starting, until it
  // answers, has ended or `boundMs` have passed; null when it never let the
  // account in.
  MysqlHandle Connect(int port, const AnsiString& user, const AnsiString& password, int boundMs) const;
  // Why the server answering on `m` is not this one serving `folder`: "" when
  // its data folder is `folder` (the same folder on disk) and the server
  // process (its pid file) belongs to this program's process group.
  std::string WhyNotServing(MYSQL* m, const AnsiString& folder) const;
  // Waits up to `boundMs` for the program and its server to end.
  bool WaitForEnd(int boundMs) const;
  // Ends the program and its server by force, and no other process: the
  // server first, so that the program still writes its log to the server's
  // last line and ends by itself; then whatever is left. Waits up to `boundMs`
  // at each of the two steps.
  void EndByForce(int boundMs) const;

 private:
  pid_t pid_ = -1;
  std::uint64_t startTime_ = 0;
  std::unique_ptr<platform::Lifeline> lifeline_;
};
