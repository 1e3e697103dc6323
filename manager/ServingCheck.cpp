/*
 * The checks around a service start. The target folder and port are read from my.ini, the target
 * folder is compared with the activated one, and the folder is checked for system tables. The
 * first [ERROR] line is pulled from the server's log. WaitUntilServing loops ServiceStartWatch
 * looks: once the service runs, each look tries a connection through AskServer. The wait ends when
 * the server answers from the target folder, refuses for good, stops, stalls or runs past its
 * bound.
 */
#include "manager/ServingCheck.h"

#include <mysql.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/Accounts.h"
#include "manager/AllocationWatch.h"
#include "manager/Kolvar_misc.h"
#include "manager/LocalServer.h"
#include "manager/ServiceNames.h"
#include "manager/ServiceRefusal.h"
#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"
#include "platform/ServerOptions.h"
#include "platform/SysPath.h"
#include "platform/service/ServiceReporter.h"

namespace svc = platform::service;

namespace {

constexpr int kPollMs = 100;
// One attempt never blocks the window for long: the server program listens
// from its first moment, so a connection waits there until its server is
// ready or stops.
constexpr unsigned kConnectTimeoutSeconds = 2;
// The most of a server log that is read in one go: 64 MiB.
constexpr std::uint64_t kLogReadLimit = 64ull << 20;

AnsiString Port(int port) { return std::to_string(port); }

// Serving and Refused both end the wait; NotYet means look again.
enum class Answer { Serving, NotYet, Refused };

// One look at the server on the target's port.
Answer AskServer(const ServerTarget& target, const DBAccounts& accounts, AnsiString& cause) {
  MysqlHandle m(mysql_init(nullptr));
  // A failed mysql_init counts as not yet, so the next look simply tries again.
  if (!m) return Answer::NotYet;
  const unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(m.get(), MYSQL_OPT_PROTOCOL, &protocol);
  mysql_options(m.get(), MYSQL_OPT_CONNECT_TIMEOUT, &kConnectTimeoutSeconds);
  mysql_options(m.get(), MYSQL_OPT_READ_TIMEOUT, &kConnectTimeoutSeconds);
  mysql_options(m.get(), MYSQL_OPT_WRITE_TIMEOUT, &kConnectTimeoutSeconds);
  if (!mysql_real_connect(m.get(), "127.0.0.1", accounts.DBWorkUser.c_str(), accounts.DBWorkPassword.c_str(), nullptr,
                          static_cast<unsigned>(target.port), nullptr, 0)) {
    // The cause is kept even when the look counts as not yet; it becomes the final cause if the
    // bound passes.
    cause = "no connection on port " + Port(target.port) + ": " + platform::FromSysText(mysql_error(m.get()));
    // Below 2000 the server answered (a refused account, say): it will not change.
    return mysql_errno(m.get()) > 0 && mysql_errno(m.get()) < 2000 ? Answer::Refused : Answer::NotYet;
  }
  std::string error;
  const std::vector<std::string> row = QueryFirstRow(m.get(), "SELECT @@datadir", error);
  // No row yields an empty folder, and that counts as not yet.
  const std::string dataDir = row.empty() ? "" : row[0];
  if (dataDir.empty()) {
    cause =
        "the server on port " + Port(target.port) + " did not name its data folder: " + platform::FromSysText(error);
    return Answer::NotYet;
  }
  // SameFolder lets different paths to the same folder on disk match.
  if (SameFolder(dataDir, platform::SysPath(target.dataFolder))) return Answer::Serving;
  cause = "the server on port " + Port(target.port) + " serves \"" + platform::FromSysText(dataDir) + "\", not \"" +
          target.dataFolder + "\"";
  // Another server holds the port, so waiting longer would not help.
  return Answer::Refused;
}

}  // namespace

std::optional<ServerTarget> ConfiguredServerTarget() {
  const platform::TIniFile ini(platform::ProgramFile("DBServer/my.ini"));
  // An unreadable my.ini gives no target at all.
  if (ini.LoadError() != 0) return std::nullopt;
  // my.ini names the folder as the file system does; read as the server reads it.
  AnsiString folder = platform::FromSysText(platform::ReadServerOption(ini, "datadir"));
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  int port = 0;
  // A port that is not a number becomes 0, which the range check below rejects.
  if (!platform::TryStrToInt(platform::ReadServerOption(ini, "port"), port)) port = 0;
  // Trailing slashes are trimmed but a lone "/" is kept, so "/var/db/" becomes "/var/db". A port
  // of 0 or 70000 gives no target.
  if (folder.empty() || port < 1 || port > 65535) return std::nullopt;
  return ServerTarget{folder, port};
}

AnsiString OtherFolderCause(const ServerTarget& target, const AnsiString& activated) {
  // Both paths are compared as the file system names them, so two spellings of one folder count as
  // the same.
  if (SameFolder(platform::SysPath(target.dataFolder), platform::SysPath(activated))) return {};
  return "DBServer/my.ini gives the server the data folder \"" + target.dataFolder +
         "\" (the last datadir of the groups the server reads), not \"" + activated + "\": the server is not started";
}

bool HoldsSystemTables(const AnsiString& folder) {
  platform::FileInfo info;
  // A plain file named "mysql" does not count; only a directory does.
  return platform::files().Status(platform::SysPath(folder + "/mysql"), info) == 0 &&
         info.type == platform::FileType::Directory;
}

AnsiString NoDatabaseCause(const AnsiString& folder) {
  return "the folder \"" + folder + "\" holds no database (no folder \"mysql\"): the server is not started there";
}

AnsiString ServerLogError(const AnsiString& folder) {
  const AnsiString log = FindErrLog(folder);
  std::string text;
  // No log, or a log that cannot be read, yields "".
  if (log.empty() || platform::files().ReadFile(platform::SysPath(log), kLogReadLimit, text) != 0) return {};
  const std::string mark = "[ERROR] ";
  // Finds the first "[ERROR] " anywhere in the text, so what comes before it on that line (the
  // time stamp) is dropped.
  const std::size_t at = text.find(mark);
  if (at == std::string::npos) return {};
  const std::size_t start = at + mark.size();
  // Takes the text up to the line's end, or to the end of the text when no newline follows.
  // Trailing carriage returns and blanks are then stripped, so "[ERROR] X \r" yields "X".
  std::string line = text.substr(start, text.find('\n', start) - start);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return platform::FromSysText(line);
}

AnsiString WithServerLogError(const AnsiString& what, const AnsiString& folder) {
  const AnsiString logged = ServerLogError(folder);
  return logged.empty() ? what : what + ": " + logged;
}

AnsiString AllocationFailureCause(const AnsiString& folder) {
  const AnsiString error = ServerLogError(folder);
  return error.empty() ? AnsiString("the server stopped, fell short or took too long; its log names no error") : error;
}

ServingResult WaitUntilServing(const ServerTarget& target, int boundMs, const std::function<void()>& onWait,
                               ServiceQuery query) {
  // The watch's clock starts here, so every bound counts from this call.
  ServiceStartWatch service(boundMs, std::move(query));
  const DBAccounts accounts = ReadDBAccounts();
  // The cause if the bound passes before any connection attempt replaces it.
  AnsiString cause = "the service did not run within " + std::to_string(boundMs / 1000) + " s";
  for (;;) {
    const ServiceStartWatch::Look look = service.Next();
    if (!look.ended.empty()) {
      ServingResult ended{false, WithServerLogError(look.ended, target.dataFolder)};
      // A look whose state is not a state code carries the query's error, which the caller
      // receives in queryRefusal.
      if (!IsServiceStateCode(look.state)) ended.queryRefusal = static_cast<std::uint32_t>(look.state);
      return ended;
    }
    // A connection is tried only while the service reads running.
    if (look.state == svc::kRunning) {
      switch (AskServer(target, accounts, cause)) {
        case Answer::Serving: return {true, {}};
        case Answer::Refused: return {false, cause};
        case Answer::NotYet: break;
      }
    }
    // PastBound stays false until a look has found the service past start pending.
    if (service.PastBound()) return {false, WithServerLogError(cause, target.dataFolder)};
    if (onWait) onWait();
    platform::env().SleepMs(kPollMs);
  }
}
