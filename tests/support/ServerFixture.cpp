/*
 * Runs the database server program for tests. It copies a program folder from the build, prepares
 * a data folder, points my.ini at it and spawns DBServer/bin/mysqld. The server's log, pid file
 * and /proc tell when it is ready, stopped or ended. MysqlConnection wraps a client handle over
 * TCP or the data folder's socket. TestServer chains the steps: its constructor prepares folder
 * and my.ini, Start spawns and waits for the ready line, Stop sends SIGTERM and waits for the
 * program and the server whose pid it read first.
 */
#include "tests/support/ServerFixture.h"

#include <fcntl.h>
#include <mysql.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/IniFile.h"
#include "platform/Process.h"
#include "tests/support/LoopbackPorts.h"

extern char** environ;

namespace testing_support {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPoll = std::chrono::milliseconds(20);

// `done` is checked before the deadline, so a condition already true returns true even with a zero
// timeout; otherwise it is polled every 20 ms.
template <typename Done>
bool WaitUntil(int timeoutMs, Done done) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace

// Only the program, accounts.ini, my.ini, mysqld and share/mysql are copied; a build without
// accounts.ini throws before anything is written.
void CopyBuiltProgramFolder(const std::string& target) {
  const fs::path source = fs::path(KOLVAR_BUILD_DIR) / "programfolder";
  if (!fs::exists(source / "accounts.ini"))
    throw std::runtime_error("the build has not laid out " + source.string() + " (target programfolder)");
  const fs::path to(target);
  fs::create_directories(to / "DBServer/bin");
  fs::create_directories(to / "DBServer/share");
  for (const char* file : {"kolvar", "accounts.ini", "DBServer/my.ini", "DBServer/bin/mysqld"})
    fs::copy_file(source / file, to / file, fs::copy_options::overwrite_existing);
  fs::copy(source / "DBServer/share/mysql", to / "DBServer/share/mysql",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // The installation's temporary folder in the data folder, also in a build
  // whose my.ini was laid out before it had one: no test server uses the
  // system's shared temporary folder.
  platform::TIniFile myIni{to / "DBServer/my.ini"};
  myIni.WriteString("mysqld", "tmpdir", ".tmp");
  myIni.WriteString("mysqld", "ignore-db-dirs", ".tmp");
  myIni.UpdateFile();
  // The copied folder's top is opened for the server; its subfolders keep the modes
  // create_directories gave them.
  OpenForServer(target);
}

// A missing key reads as an empty string.
Accounts ReadAccounts(const std::string& programFolder) {
  const platform::TIniFile ini{fs::path(programFolder) / "accounts.ini"};
  const auto key = [&](const char* name) { return ini.ReadString("Accounts", name, ""); };
  return {key("DBOwnerUser"), key("DBOwnerPassword"), key("DBAltUser"),         key("DBAltPassword"),
          key("DBWorkUser"),  key("DBWorkPassword"),  key("LegacyRootPassword")};
}

int FreeLoopbackPort() { return ReserveLoopbackPort(); }

void OpenForServer(const std::string& folder) { chmod(folder.c_str(), 0755); }

void PrepareDatabaseFolder(const std::string& programFolder, const std::string& folder) {
  fs::create_directories(fs::path(folder) / "mysql");
  fs::create_directories(fs::path(folder) / "zemtardb");
  fs::create_directories(fs::path(folder) / ".tmp");  // my.ini's tmpdir, for a server run without the server program
  // Each template file of share/mysql goes into the new "mysql" folder, overwriting files of the
  // same name.
  for (const auto& entry : fs::directory_iterator(fs::path(programFolder) / "DBServer/share/mysql"))
    fs::copy_file(entry.path(), fs::path(folder) / "mysql" / entry.path().filename(),
                  fs::copy_options::overwrite_existing);
  // Opens each folder from `folder` upward while its path still begins with programFolder: with
  // programFolder /tmp/a and folder /tmp/a/Data/DB1 it opens DB1, Data and /tmp/a, then stops at
  // /tmp.
  for (fs::path p = folder; !p.empty() && p != p.parent_path() && p.string().rfind(programFolder, 0) == 0;
       p = p.parent_path())
    OpenForServer(p.string());
  // Also opens a folder lying outside programFolder, where the loop above opened nothing.
  OpenForServer(folder);
}

void PointMyIni(const std::string& programFolder, const std::string& dataFolder, int sizeMB, int port) {
  platform::TIniFile ini{fs::path(programFolder) / "DBServer/my.ini"};
  // A trailing slash is kept on both folder keys.
  const std::string dir = dataFolder + "/";
  ini.WriteInteger("mysqld", "port", port);
  ini.WriteQuotedString("mysqld", "datadir", dir);
  ini.WriteQuotedString("mysqld", "innodb_data_home_dir", dir);
  // sizeMB 300 gives "zemtar1.dat:300M".
  ini.WriteString("mysqld", "innodb_data_file_path", "zemtar1.dat:" + std::to_string(sizeMB) + "M");
  ini.WriteQuotedString("mysqld", "basedir", programFolder + "/DBServer/");
  ini.UpdateFile();
}

std::string ReadServerLog(const std::string& dataFolder) { return ReadFile(dataFolder + "/mysqld.err"); }

// With no newline after the match the substring runs to the log's end. "…MB: 100 200" gives 200; a
// line cut right after a space, or ending in "MB:", gives 0.
long ProgressFigure(const std::string& log) {
  const auto at = log.find("InnoDB: Progress in MB:");
  if (at == std::string::npos) return -1;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  const std::string last = line.substr(line.find_last_of(' ') + 1);
  return last.empty() || last.find_first_not_of("0123456789") != std::string::npos ? 0 : std::stol(last);
}

bool WaitForServerLog(const std::string& dataFolder, const std::string& text, int timeoutMs) {
  return WaitUntil(timeoutMs, [&] { return ReadServerLog(dataFolder).find(text) != std::string::npos; });
}

// An unreadable or missing pid file gives -1.
pid_t ServerPid(const std::string& dataFolder) {
  std::ifstream in(dataFolder + "/mysqld.pid");
  pid_t pid = -1;
  return in >> pid ? pid : -1;
}

bool ProcessAlive(pid_t pid) {
  const auto stat = platform::ReadProcessStat(pid);
  return stat && !stat->ended;
}

bool WaitForProcessEnd(pid_t pid, int timeoutMs) {
  return WaitUntil(timeoutMs, [&] { return !ProcessAlive(pid); });
}

namespace {

// Whether every thread of the process is stopped (state T in its stat line).
bool AllThreadsStopped(pid_t pid) {
  // Directory errors go to ec, so a process without a task folder yields no entries and counts as
  // not stopped.
  std::error_code ec;
  bool any = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    // The state follows the last ')' because the thread's name inside the parentheses may itself
    // contain one.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T') return false;
    any = true;
  }
  return any;
}

}  // namespace

bool StopProcess(pid_t pid, int timeoutMs) {
  // SIGSTOP reaches threads one by one, so success waits until every task reports T.
  if (pid <= 0 || kill(pid, SIGSTOP) != 0) return false;
  return WaitUntil(timeoutMs, [&] { return AllThreadsStopped(pid); });
}

ServerProgramProcess::ServerProgramProcess(const std::string& programFolder, const std::vector<std::string>& args,
                                           const std::string& outputFile, const ProgramParent& parent) {
  const std::string bin = programFolder + "/DBServer/bin";
  std::vector<std::string> argv{bin + "/mysqld"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (auto& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, bin.c_str());
  if (!outputFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // The test's descriptor is duplicated onto the number the program expects.
  if (parent.inheritedFd >= 0) posix_spawn_file_actions_adddup2(&actions, parent.inheritedFd, parent.inheritedAs);
  // An ignored signal stays ignored across exec. It is ignored here only
  // while the program is spawned, long before the program can end.
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  if (parent.ignoresSigchld) sigaction(SIGCHLD, &ignore, &before);
  const int rc = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  if (parent.ignoresSigchld) sigaction(SIGCHLD, &before, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  // The signal disposition and the file actions are already restored and freed before a failed
  // spawn throws.
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

// A reaped pid may already belong to another process, so nothing is signalled after WaitForExit
// reaped it. kill with -pid_ signals the process group whose id is pid_.
ServerProgramProcess::~ServerProgramProcess() {
  if (reaped_) return;
  kill(-pid_, SIGKILL);  // the program and its server, whatever state they are in
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

void ServerProgramProcess::Signal(int sig) { kill(pid_, sig); }

// The reaped status stays in status_, so later calls give the same status; before the program ends
// *status gets 0.
bool ServerProgramProcess::WaitForExit(int timeoutMs, int* status) {
  const bool ended = WaitUntil(timeoutMs, [&] {
    if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
  });
  if (status) *status = status_;
  return ended;
}

// TCP is forced so the client library does not choose a local socket; on failure the handle is
// kept so error() can report why.
MysqlConnection::MysqlConnection(int port, const std::string& user, const std::string& password,
                                 unsigned timeoutSeconds) {
  mysql_ = mysql_init(nullptr);
  const unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(mysql_, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_options(mysql_, MYSQL_OPT_CONNECT_TIMEOUT, &timeoutSeconds);
  connected_ = mysql_real_connect(mysql_, "127.0.0.1", user.c_str(), password.c_str(), nullptr,
                                  static_cast<unsigned>(port), nullptr, 0) != nullptr;
}

// Port 0 and an explicit socket path with no password; the object is built empty and filled here.
MysqlConnection MysqlConnection::AsSocketRoot(const std::string& dataFolder) {
  MysqlConnection c;
  c.mysql_ = mysql_init(nullptr);
  const std::string socket = dataFolder + "/mysqld.sock";
  c.connected_ = mysql_real_connect(c.mysql_, "localhost", "root", nullptr, nullptr, 0, socket.c_str(), 0) != nullptr;
  return c;
}

MysqlConnection::~MysqlConnection() {
  if (mysql_) mysql_close(mysql_);
}

// The source is left with a null handle and not connected, so its destructor closes nothing.
MysqlConnection::MysqlConnection(MysqlConnection&& other) noexcept
    : mysql_(std::exchange(other.mysql_, nullptr)), connected_(std::exchange(other.connected_, false)) {}

std::string MysqlConnection::error() const { return mysql_ ? mysql_error(mysql_) : "no handle"; }

bool MysqlConnection::Query(const std::string& sql) {
  if (!connected_ || mysql_query(mysql_, sql.c_str()) != 0) return false;
  // Any result set is fetched and freed so the connection is ready for the next statement.
  if (MYSQL_RES* result = mysql_store_result(mysql_)) mysql_free_result(result);
  return true;
}

// A failed query, a statement without a result, no rows and a NULL first column all give "".
std::string MysqlConnection::Scalar(const std::string& sql) {
  if (!connected_ || mysql_query(mysql_, sql.c_str()) != 0) return "";
  MYSQL_RES* result = mysql_store_result(mysql_);
  if (!result) return "";
  MYSQL_ROW row = mysql_fetch_row(result);
  std::string value = row && row[0] ? row[0] : "";
  mysql_free_result(result);
  return value;
}

// The initialisers rely on folder_ being declared before dataFolder_ and accounts_, so the program
// folder exists when they read it.
TestServer::TestServer(int sizeMB)
    : dataFolder_(folder_ / "Data/DB1"), port_(FreeLoopbackPort()), accounts_(ReadAccounts(folder_.path())) {
  PrepareDatabaseFolder(folder_.path(), dataFolder_);
  PointMyIni(folder_.path(), dataFolder_, sizeMB, port_);
}

bool TestServer::Start(bool wait) {
  std::remove((dataFolder_ + "/mysqld.err").c_str());  // not to read the last run's lines
  // The spawned program reads the my.ini that the constructor pointed at dataFolder_ and port_.
  process_ = std::make_unique<ServerProgramProcess>(folder_.path());
  return !wait || WaitForServerLog(dataFolder_, "ready for connections");
}

bool TestServer::Stop() {
  if (!process_) return true;
  // The server's pid is read before SIGTERM, while its pid file is still there.
  const pid_t server = ServerPid(dataFolder_);
  process_->Signal(SIGTERM);
  // Each wait has its default 30 seconds; the server is waited for only when the program ended in
  // time.
  const bool ended = process_->WaitForExit() && WaitForProcessEnd(server);
  process_.reset();
  return ended;
}

// Owner account over TCP on this server's port, with the caller's connect timeout.
MysqlConnection TestServer::ConnectOwner(unsigned timeoutSeconds) const {
  return MysqlConnection(port_, accounts_.ownerUser, accounts_.ownerPassword, timeoutSeconds);
}

MysqlConnection TestServer::ConnectWork() const {
  return MysqlConnection(port_, accounts_.workUser, accounts_.workPassword);
}

}  // namespace testing_support
