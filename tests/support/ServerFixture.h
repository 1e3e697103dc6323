#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

typedef struct st_mysql MYSQL;

namespace testing_support {

// Test helpers around the real database server program. A typical test:
//
//   ProgramFolderFixture folder(true);            // laid out, with accounts
//   TempDir data("kolvar-db");                     // or a folder inside `folder`
//   PrepareDatabaseFolder(folder.path(), data.path());
//   const int port = FreeLoopbackPort();
//   PointMyIni(folder.path(), data.path(), 300, port);  // or WriteMyIni(...)
//   ServerProgramProcess server(folder.path());    // DBServer/bin/mysqld
//   ASSERT_TRUE(WaitForServerLog(data.path(), "ready for connections"));
//   MysqlConnection c(port, ReadAccounts(folder.path()).ownerUser, ...);
//
// TestServer below does all of this in one object.

// The database accounts of a program folder (accounts.ini).
struct Accounts {
  std::string ownerUser, ownerPassword, altUser, altPassword, workUser, workPassword, legacyRootPassword;
};
Accounts ReadAccounts(const std::string& programFolder);

// A TCP port on 127.0.0.1 that nothing listens on at the moment, kept for
// this process (ReserveLoopbackPort).
int FreeLoopbackPort();

// Lets the system account that the server runs as (when tests run as root)
// reach `folder`: mode 0755.
void OpenForServer(const std::string& folder);

// Prepares `folder` as a new database gets it: "mysql" with the files of the
// program folder's template tables and an empty "zemtardb"; opens it for the
// server. It also makes the temporary folder ".tmp" that the server program
// would make, so that mariadbd can run on the folder by itself.
void PrepareDatabaseFolder(const std::string& programFolder, const std::string& folder);

// Sets the five keys of DBServer/my.ini that the manager writes: the data
// folder, one data file of `sizeMB`, the port and the base folder.
void PointMyIni(const std::string& programFolder, const std::string& dataFolder, int sizeMB, int port);

// The data folder's server log (mysqld.err) as it is now; "" when missing.
std::string ReadServerLog(const std::string& dataFolder);
// The last number of the log's first "InnoDB: Progress in MB:" line, -1
// without one (a line that is still being written counts as it stands).
long ProgressFigure(const std::string& log);
// Waits until the server log holds `text`; false after `timeoutMs`.
bool WaitForServerLog(const std::string& dataFolder, const std::string& text, int timeoutMs = 30000);

// The pid in the data folder's pid file, -1 when there is none.
pid_t ServerPid(const std::string& dataFolder);
// True until the process of that id has ended, every thread of it (a main
// thread that has exited while others run on does not end it).
bool ProcessAlive(pid_t pid);
// Waits until the process has ended; false after `timeoutMs`.
bool WaitForProcessEnd(pid_t pid, int timeoutMs = 30000);
// Stops the process (SIGSTOP) and waits until every thread of it has
// stopped; false when that does not happen within `timeoutMs`. SIGCONT
// lets it go on.
bool StopProcess(pid_t pid, int timeoutMs = 10000);

// What the program inherits from a starter other than the service layer.
struct ProgramParent {
  bool ignoresSigchld = false;  // SIGCHLD ignored, as the program gets it across exec
  int inheritedFd = -1;         // a descriptor of the test's, open (not close-on-exec) in the program...
  int inheritedAs = -1;         // ...under this number
};

// DBServer/bin/mysqld of a program folder started as a plain process in
// DBServer/bin (the program leads its own process group); standard output and
// error go to `outputFile` when given; `parent` says what else it inherits.
// The object ends the whole group by force if it still runs, and reaps the
// program.
class ServerProgramProcess {
 public:
  explicit ServerProgramProcess(const std::string& programFolder, const std::vector<std::string>& args = {},
                                const std::string& outputFile = "", const ProgramParent& parent = {});
  ~ServerProgramProcess();
  ServerProgramProcess(const ServerProgramProcess&) = delete;
  ServerProgramProcess& operator=(const ServerProgramProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int sig);
  // Waits for the program to end; false after `timeoutMs`. `status` gets the wait status.
  bool WaitForExit(int timeoutMs = 30000, int* status = nullptr);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// A client connection over TCP to 127.0.0.1 (null handle on failure; error() says why).
class MysqlConnection {
 public:
  // `timeoutSeconds` bounds the connection and the server's greeting.
  MysqlConnection(int port, const std::string& user, const std::string& password, unsigned timeoutSeconds = 10);
  // Over the data folder's socket as the operating system's root (unix_socket).
  static MysqlConnection AsSocketRoot(const std::string& dataFolder);
  ~MysqlConnection();
  MysqlConnection(MysqlConnection&& other) noexcept;
  MysqlConnection(const MysqlConnection&) = delete;
  MysqlConnection& operator=(const MysqlConnection&) = delete;

  MYSQL* get() const { return connected_ ? mysql_ : nullptr; }
  explicit operator bool() const { return connected_; }
  std::string error() const;
  // Runs a statement; false on failure.
  bool Query(const std::string& sql);
  // The first column of the first row, "" when none.
  std::string Scalar(const std::string& sql);

 private:
  MysqlConnection() = default;
  MYSQL* mysql_ = nullptr;
  bool connected_ = false;
};

// A laid-out program folder, a prepared data folder of `sizeMB` inside it
// ("Data/DB1") and my.ini pointed at it on a free port. Start() runs the
// server program as a plain process and waits until it is ready.
class TestServer {
 public:
  explicit TestServer(int sizeMB = 300);

  ProgramFolderFixture& programFolder() { return folder_; }
  const std::string& dataFolder() const { return dataFolder_; }
  int port() const { return port_; }
  const Accounts& accounts() const { return accounts_; }

  // Starts DBServer/bin/mysqld and waits for "ready for connections" in the
  // log; false when it does not come. With `wait` false it returns at once.
  bool Start(bool wait = true);
  ServerProgramProcess* process() { return process_.get(); }
  // Ends the program with SIGTERM and waits for it and its server.
  bool Stop();

  MysqlConnection ConnectOwner(unsigned timeoutSeconds = 10) const;
  MysqlConnection ConnectWork() const;

 private:
  ProgramFolderFixture folder_{true};
  std::string dataFolder_;
  int port_ = 0;
  Accounts accounts_;
  std::unique_ptr<ServerProgramProcess> process_;
};

}  // namespace testing_support
