#include "manager/LocalServer.h"

#include <filesystem>

#include "foundation/Zemtar_mysql.h"
#include "manager/ServiceNames.h"
#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "platform/SysPath.h"

namespace {

constexpr unsigned kConnectTimeoutSeconds = 10;
constexpr int kRetryMs = 200;

// Errors of the client library itself (no server answered) are numbered from
// 2000; below are the server's own answers, such as a refused password.
bool ServerAnswered(MYSQL* m) { return mysql_errno(m) > 0 && mysql_errno(m) < 2000; }

MysqlHandle TryConnect(int port, const AnsiString& user, const AnsiString& password, bool& serverAnswered) {
  serverAnswered = false;
  // serverAnswered stays false here, so Connect keeps retrying an empty user until its deadline.
  if (user.empty()) return nullptr;
  MysqlHandle m(mysql_init(nullptr));
  if (!m) return nullptr;
  // TCP is forced so that the connection goes to `port`.
  const unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(m.get(), MYSQL_OPT_PROTOCOL, &protocol);
  mysql_options(m.get(), MYSQL_OPT_CONNECT_TIMEOUT, &kConnectTimeoutSeconds);
  zemtar_mysql::SetStatementTimeouts(m.get());
  if (mysql_real_connect(m.get(), "127.0.0.1", user.c_str(), password.c_str(), nullptr, static_cast<unsigned>(port),
                         nullptr, 0))
    return m;
  // Only an error below 2000 is the server's own answer; a client-library error means no server
  // answered yet, which Connect retries.
  serverAnswered = ServerAnswered(m.get());
  return nullptr;
}

}  // namespace

std::vector<std::string> QueryFirstRow(MYSQL* m, const char* query, std::string& error) {
  if (mysql_query(m, query) != 0) {
    error = mysql_error(m);
    return {};
  }
  std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(mysql_store_result(m), mysql_free_result);
  MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
  if (!row) {
    // With a result but no row the error is "no row"; with no result at all it is the connection's
    // last error.
    error = result ? "no row" : mysql_error(m);
    return {};
  }
  std::vector<std::string> values;
  for (unsigned i = 0; i < mysql_num_fields(result.get()); ++i) values.emplace_back(row[i] ? row[i] : "");
  return values;
}

bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  platform::FileInfo x, y;
  // Both paths must exist and the first must be a directory; equal device and inode mean one
  // folder, however each path spells it.
  return platform::files().Status(a, x) == 0 && platform::files().Status(b, y) == 0 &&
         x.type == platform::FileType::Directory && x.device == y.device && x.inode == y.inode;
}

MysqlHandle ConnectLocalServer(int port, const AnsiString& user, const AnsiString& password, bool* serverRefused) {
  bool answered = false;
  MysqlHandle m = TryConnect(port, user, password, answered);
  if (serverRefused) *serverRefused = answered;
  return m;
}

bool TemporaryServer::Start() {
  auto lifeline = std::make_unique<platform::Lifeline>();
  if (!lifeline->valid()) return false;
  platform::SpawnOptions options{{platform::SysText(DBServerProgramPath())},
                                 platform::SysText(platform::ProgramFile("DBServer/bin")),
                                 {{platform::kLifelineVariable, std::to_string(platform::kPassedDescriptor)}},
                                 lifeline->programEnd()};
  const platform::SpawnResult started = platform::SpawnDetached(options);
  // This process closes its copy of the child's end whether or not the spawn worked; on failure
  // the lifeline is destroyed with the unique_ptr.
  lifeline->CloseProgramEnd();
  if (!started.ok()) return false;
  pid_ = started.pid;
  const auto stat = platform::ReadProcessStat(pid_);
  startTime_ = stat ? stat->startTime : 0;
  lifeline_ = std::move(lifeline);
  return true;
}

std::string TemporaryServer::executable() const { return platform::ExecutableOf(pid_); }

bool TemporaryServer::Alive() const { return pid_ > 0 && platform::ProcessGroupAlive(pid_, startTime_); }

MysqlHandle TemporaryServer::Connect(int port, const AnsiString& user, const AnsiString& password, int boundMs) const {
  platform::Env& env = platform::env();
  // The deadline is in monotonic nanoseconds: boundMs 5000 gives now plus 5 000 000 000.
  const std::int64_t deadline = env.MonotonicNs() + std::int64_t{boundMs} * 1000000;
  for (;;) {
    bool answered = false;
    if (MysqlHandle m = TryConnect(port, user, password, answered)) return m;
    // A refusal by the server ends the attempts at once, since retrying cannot change it;
    // otherwise they go on every 200 ms while the program lives.
    if (answered || !Alive() || env.MonotonicNs() >= deadline) return nullptr;
    env.SleepMs(kRetryMs);
  }
}

std::string TemporaryServer::WhyNotServing(MYSQL* m, const AnsiString& folder) const {
  std::string error;
  const std::vector<std::string> row = QueryFirstRow(m, "SELECT @@datadir, @@pid_file", error);
  if (row.size() != 2) return "the server on the temporary port does not tell its data folder: " + error;
  const std::filesystem::path dataDir(row[0]);
  if (!SameFolder(dataDir, platform::SysPath(folder)))
    return "the server on the temporary port serves " + row[0] + ", not " + platform::SysText(folder);
  // mariadbd writes its pid there at its start, in the data folder when named relatively.
  std::string pidText;
  // An absolute pid_file replaces dataDir under operator/, while a relative one is joined to it.
  const std::filesystem::path pidFile = dataDir / row[1];
  int pid = 0;
  // At most 64 bytes are read, and trailing spaces, CR and LF are cut before parsing; a file of
  // only those gives an empty text, which fails.
  if (platform::files().ReadFile(pidFile, 64, pidText) != 0 ||
      !platform::TryStrToInt(pidText.substr(0, pidText.find_last_not_of(" \r\n") + 1), pid))
    return "the server on the temporary port has no readable pid file " + pidFile.string();
  const auto stat = platform::ReadProcessStat(pid);
  // The process in the pid file must belong to the process group that the started program leads.
  if (!Alive() || !stat || stat->processGroup != pid_)
    return "the server on the temporary port (pid " + std::to_string(pid) + ") is not the one this import started";
  return "";
}

bool TemporaryServer::WaitForEnd(int boundMs) const {
  platform::Env& env = platform::env();
  const std::int64_t deadline = env.MonotonicNs() + std::int64_t{boundMs} * 1000000;
  while (Alive()) {
    if (env.MonotonicNs() >= deadline) return false;
    env.SleepMs(50);
  }
  return true;
}

void TemporaryServer::EndByForce(int boundMs) const {
  if (pid_ <= 0) return;
  // The server first: its program then copies what the server wrote up to its
  // end into the log, which a kill of the whole group would lose, and ends.
  if (platform::KillProcessGroupBesideLeader(pid_, startTime_, boundMs) > 0 && WaitForEnd(boundMs)) return;
  platform::KillProcessGroup(pid_, startTime_, boundMs);
}
