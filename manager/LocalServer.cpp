#include "manager/LocalServer.h"

#include "foundation/Zemtar_mysql.h"
#include "manager/ServiceNames.h"
#include "platform/Env.h"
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
  if (user.empty()) return nullptr;
  MysqlHandle m(mysql_init(nullptr));
  if (!m) return nullptr;
  const unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(m.get(), MYSQL_OPT_PROTOCOL, &protocol);
  mysql_options(m.get(), MYSQL_OPT_CONNECT_TIMEOUT, &kConnectTimeoutSeconds);
  zemtar_mysql::SetStatementTimeouts(m.get());
  if (mysql_real_connect(m.get(), "127.0.0.1", user.c_str(), password.c_str(), nullptr, static_cast<unsigned>(port),
                         nullptr, 0))
    return m;
  serverAnswered = ServerAnswered(m.get());
  return nullptr;
}

}  // namespace

MysqlHandle ConnectLocalServer(int port, const AnsiString& user, const AnsiString& password) {
  bool answered = false;
  return TryConnect(port, user, password, answered);
}

bool TemporaryServer::Start() {
  const platform::SpawnResult started = platform::SpawnDetached(
      {{platform::SysText(DBServerProgramPath())}, platform::SysText(platform::ProgramFile("DBServer/bin")), {}});
  if (!started.ok()) return false;
  pid_ = started.pid;
  const auto stat = platform::ReadProcessStat(pid_);
  startTime_ = stat ? stat->startTime : 0;
  return true;
}

bool TemporaryServer::Alive() const { return pid_ > 0 && platform::ProcessGroupAlive(pid_, startTime_); }

MysqlHandle TemporaryServer::Connect(int port, const AnsiString& user, const AnsiString& password, int boundMs) const {
  platform::Env& env = platform::env();
  const std::int64_t deadline = env.MonotonicNs() + std::int64_t{boundMs} * 1000000;
  for (;;) {
    bool answered = false;
    if (MysqlHandle m = TryConnect(port, user, password, answered)) return m;
    if (answered || !Alive() || env.MonotonicNs() >= deadline) return nullptr;
    env.SleepMs(kRetryMs);
  }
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
  if (pid_ > 0) platform::KillProcessGroup(pid_, startTime_, boundMs);
}
