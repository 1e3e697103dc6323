/*
 * Runs a private MariaDB server for one test and gives the test a root connection to it. The
 * constructor copies a shared data-folder template into its own temporary folder. The template is
 * built once per build tree under a file lock. The constructor then hands the folder to the mysql
 * account when run as root and calls TryStart up to three times. TryStart spawns mariadbd on a
 * loopback port and polls until a TCP connection succeeds, keeping that connection as admin_.
 * Execute, Query, CreateAccount and the general-log methods all go through admin_. Stop closes it
 * before ending the process, and the destructor calls Stop.
 */
#include "tests/support/MariaDbServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <mysql.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

#include "tests/support/ServerFixture.h"

// The current process environment, passed unchanged to every spawned program.
extern char** environ;

namespace testing_support {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Folder inside the data folder for the server's temporary files; also passed to --ignore-db-dirs
// so the server does not list it as a database.
constexpr char kTempFolder[] = ".tmp";

bool RunningAsRoot() { return geteuid() == 0; }

// Starts a program without a shell, its output going to `outputFile`.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outputFile) {
  // argv points into the strings of `args`, so `args` must stay alive until posix_spawnp returns;
  // the trailing null ends the list.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads nothing from stdin. Its stdout is appended to outputFile, which is created
  // with mode 0644 when missing. The dup2 action runs after the open, so stderr lands in the same
  // file.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawnp searches PATH when argv[0] has no slash, so mariadb-install-db is found by name
  // while the server is given by full path.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

int WaitForExit(pid_t pid) {
  int status = 0;
  // Retries when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The child's exit code, or -1 when it ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The folders the server writes belong to mysql when the tests run as root.
void GiveToServerAccount(const fs::path& root) {
  // An ordinary user needs no change: the server then runs as that same user.
  if (!RunningAsRoot()) return;
  const passwd* pw = getpwnam("mysql");
  if (!pw) throw std::runtime_error("the account mysql is missing (tools/install-deps creates it)");
  const auto give = [&](const fs::path& p) {
    // lchown changes a symbolic link itself, never the file it points to.
    if (lchown(p.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("cannot chown " + p.string());
  };
  give(root);
  for (const auto& entry : fs::recursive_directory_iterator(root)) give(entry.path());
}

// The start of every data folder, made once per build tree by
// mariadb-install-db and shared by every test program under a lock: the system
// tables ("mysql") with the Aria log they belong to (without it the server
// finds mysql.proc corrupt), less the InnoDB-based system tables, which cannot
// move to another tablespace. InnoDB makes its files at the first start.
fs::path DataFolderTemplate() {
  const fs::path base = fs::path(KOLVAR_BUILD_DIR) / "test-mariadb";
  const fs::path done = base / "template";
  fs::create_directories(base);
  // The exclusive flock blocks while another test program builds the template. The Unlock guard
  // closes the descriptor, releasing the lock, on every return and every throw below.
  const int lock = open((base / "template.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock the server template");
  struct Unlock {
    int fd;
    ~Unlock() { close(fd); }
  } unlock{lock};
  // Checked under the lock, so only the first program of a build tree runs mariadb-install-db and
  // every later one reuses its result.
  if (fs::exists(done)) return done;

  TempDir work("kolvar-mariadb-template");
  const fs::path data = work / "data";
  std::vector<std::string> args = {"mariadb-install-db", "--no-defaults", "--datadir=" + data.string(),
                                   "--auth-root-authentication-method=normal", "--skip-test-db"};
  // Run as root, the installer is told to work as root; ownership of the copied folder is changed
  // later by GiveToServerAccount.
  if (RunningAsRoot()) args.push_back("--user=root");
  const std::string log = work / "install.log";
  // On failure the installer's own log is quoted in the exception.
  if (WaitForExit(Spawn(args, log)) != 0) throw std::runtime_error("mariadb-install-db failed:\n" + ReadFile(log));

  // Built under a name carrying this process's id and renamed to `done` only when complete, so
  // `done` never exists half-written; a leftover of the same name is removed first.
  const fs::path staged = base / ("template.tmp" + std::to_string(getpid()));
  fs::remove_all(staged);
  fs::create_directories(staged);
  fs::copy(data / "mysql", staged / "mysql", fs::copy_options::recursive);
  for (const auto& entry : fs::directory_iterator(data))
    if (entry.path().filename().string().starts_with("aria_log")) fs::copy(entry.path(), staged);
  // Two files for each of the four tables make eight removals; fs::remove does not throw when a
  // file is absent.
  for (const char* table : {"gtid_slave_pos", "innodb_index_stats", "innodb_table_stats", "transaction_registry"})
    for (const char* ext : {".frm", ".ibd"}) fs::remove(staged / "mysql" / (std::string(table) + ext));
  fs::rename(staged, done);
  return done;
}

std::string LastError(MYSQL* m) { return std::to_string(mysql_errno(m)) + " " + mysql_error(m); }

}  // namespace

MariaDbServer::MariaDbServer() : dir_("kolvar-mariadb") {
  // Every server gets its own copy of the template, so no two tests share table files.
  fs::copy(DataFolderTemplate(), dataDir(), fs::copy_options::recursive);
  fs::create_directory(dataDir() + "/" + kTempFolder);
  GiveToServerAccount(dir_.path());
  // A port found free can be taken by someone else before the server binds it.
  for (int attempt = 0; attempt < 3; ++attempt)
    if (TryStart()) return;
  // Reached only when the server process exited early on all three attempts; a server that runs
  // but never accepts throws from TryStart instead, without a retry.
  throw std::runtime_error("the server did not start:\n" + ReadFile(dir_ / "server.err"));
}

MariaDbServer::~MariaDbServer() { Stop(); }

bool MariaDbServer::TryStart() {
  // A port is asked for again on every attempt.
  port_ = FreeLoopbackPort();
  const std::string data = dataDir();
  std::vector<std::string> args = {
      "/usr/sbin/mariadbd", "--no-defaults", "--datadir=" + data, "--port=" + std::to_string(port_),
      "--bind-address=127.0.0.1", "--socket=" + data + "/mysqld.sock", "--pid-file=" + data + "/mysqld.pid",
      // Temporary tables in a folder of its own, never the system's shared one.
      "--tmpdir=" + data + "/" + kTempFolder, std::string("--ignore-db-dirs=") + kTempFolder,
      "--log-error=" + (dir_ / "server.err"), "--lower-case-table-names=1", "--character-set-server=cp1251",
      "--sql-mode=NO_ENGINE_SUBSTITUTION", "--innodb-file-per-table=0", "--innodb-stats-persistent=0",
      "--innodb-buffer-pool-size=16M", "--innodb-log-file-size=4M", "--innodb-data-file-path=ibdata1:4M:autoextend",
      "--general-log=0", "--general-log-file=" + (dir_ / "general.log"), "--log-output=FILE",
      // A test's data need not survive a crash: no waits for the disk.
      "--innodb-flush-log-at-trx-commit=0", "--innodb-doublewrite=0", "--innodb-flush-method=nosync"};
  // Run as root, the server drops to mysql, the account GiveToServerAccount made owner of the
  // folder.
  if (RunningAsRoot()) args.push_back("--user=mysql");
  // pid_ is set before polling so that Stop can end the process on a timeout.
  pid_ = Spawn(args, dir_ / "server.out");

  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    int status = 0;
    // An early exit, for instance when someone else bound the port, returns false so the
    // constructor may try again; pid_ is cleared because the child is already reaped.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    MYSQL* m = mysql_init(nullptr);
    // Each connection attempt waits at most 2 seconds. TCP is forced so the connection goes to the
    // port the server was given.
    const unsigned timeout = 2;
    const unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
    if (mysql_real_connect(m, "127.0.0.1", "root", "", nullptr, static_cast<unsigned>(port_), nullptr, 0)) {
      // The first connection that succeeds is kept as admin_. sql_log_off keeps its own statements
      // out of the general log that GeneralLog reads.
      admin_ = m;
      Execute("SET SESSION sql_log_off = 1");
      Execute("SET NAMES cp1251");
      return true;
    }
    mysql_close(m);
    // Polls every 10 ms until the 60-second deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // This throw leaves the constructor's loop, so a server that hangs is not retried.
  Stop();
  throw std::runtime_error("the server did not accept connections:\n" + ReadFile(dir_ / "server.err"));
}

void MariaDbServer::Stop() {
  if (admin_) mysql_close(admin_);
  admin_ = nullptr;
  // After a first call pid_ is -1 and admin_ null, so a later Stop returns here.
  if (pid_ <= 0) return;
  // SIGTERM first, checked every 5 ms; after 30 s SIGKILL and a blocking wait reap the process.
  kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid_, SIGKILL);
      WaitForExit(pid_);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
}

bool MariaDbServer::Execute(const std::string& sql) {
  // Needs admin_, so it works only after TryStart succeeded.
  if (mysql_real_query(admin_, sql.data(), sql.size()) != 0) {
    ADD_FAILURE() << "statement failed: " << sql << "\n" << LastError(admin_);
    return false;
  }
  // Drain every result, so that the connection is ready for the next one.
  do {
    // mysql_next_result returns 0 while another result follows, and nonzero when none is left or
    // on error; either ends the loop.
    if (MYSQL_RES* r = mysql_store_result(admin_)) mysql_free_result(r);
  } while (mysql_next_result(admin_) == 0);
  return true;
}

std::vector<std::vector<std::string>> MariaDbServer::Query(const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  if (mysql_real_query(admin_, sql.data(), sql.size()) != 0) {
    ADD_FAILURE() << "query failed: " << sql << "\n" << LastError(admin_);
    return rows;
  }
  MYSQL_RES* result = mysql_store_result(admin_);
  if (!result) {
    // A null result with zero fields is a statement without a result set, such as an INSERT: no
    // rows and no failure.
    if (mysql_field_count(admin_) != 0)
      ADD_FAILURE() << "reading the result failed: " << sql << "\n" << LastError(admin_);
    return rows;
  }
  const unsigned fields = mysql_num_fields(result);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    const unsigned long* lengths = mysql_fetch_lengths(result);
    std::vector<std::string>& out = rows.emplace_back();
    // Values are copied with their lengths, so embedded zero bytes survive. SQL NULL becomes the
    // text "NULL", which cannot be told apart from a stored string "NULL".
    for (unsigned i = 0; i < fields; ++i) out.push_back(row[i] ? std::string(row[i], lengths[i]) : "NULL");
  }
  mysql_free_result(result);
  return rows;
}

void MariaDbServer::CreateAccount(const std::string& user, const std::string& password, const std::string& privileges,
                                  const std::string& on) {
  // user and password are pasted between single quotes as they are, so they must not contain one.
  // GRANT still runs when CREATE USER failed, and each failure is reported on its own.
  Execute("CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password + "'");
  Execute("GRANT " + privileges + " ON " + on + " TO '" + user + "'@'%'");
}

void MariaDbServer::StartGeneralLog() {
  Execute("SET GLOBAL general_log = 1");
  std::error_code ec;
  // The log's byte size becomes the offset where GeneralLog starts reading. It is measured after
  // the log is switched on, and it falls back to 0 when the file cannot be sized.
  generalLogMark_ = fs::file_size(dir_ / "general.log", ec);
  if (ec) generalLogMark_ = 0;
}

std::vector<MariaDbServer::LoggedCommand> MariaDbServer::GeneralLog() const {
  // Lines look like "[yymmdd h:mm:ss]\t\t    12 Query\tSELECT 1"; a statement
  // with line ends goes on over the following lines.
  static const std::regex head(R"(^(?:\d{6} [ \d]\d:\d\d:\d\d)?\t+ *(\d+) ([A-Za-z][A-Za-z ]*)\t(.*)$)");
  // Opened in binary mode, so carriage returns inside a statement stay in its argument.
  std::ifstream in(dir_ / "general.log", std::ios::binary);
  // Skips everything logged before the last StartGeneralLog.
  in.seekg(static_cast<std::streamoff>(generalLogMark_));
  std::vector<LoggedCommand> commands;
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    // "\t\t    12 Query\tSELECT 1" yields thread 12, command "Query", argument "SELECT 1". A line
    // that does not match continues the previous argument after a restored line end. Non-matching
    // lines before the first command are dropped.
    if (std::regex_match(line, m, head)) commands.push_back({std::stol(m[1]), m[2], m[3]});
    else if (!commands.empty()) commands.back().argument += "\n" + line;
  }
  return commands;
}

}  // namespace testing_support
