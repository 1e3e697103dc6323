/*
 * Sets up the database tests' shared fixture: one server for the whole suite with three accounts,
 * and for each test a fresh program folder, accounts.ini naming those accounts, an empty zemtardb
 * and a restarted general log. StartCase runs before every test and may be called again inside a
 * test to begin another case; TearDown closes every slot and checks that no account password
 * reached the product's log. The other helpers read results back: the ERROR lines of the product's
 * log, the sessions in the server's general log, and the account a slot runs as.
 */
#include "tests/foundation/ZemtarDbTest.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "foundation/Zemtar_mysql.h"
#include "foundation/Zemtar_showdebug.h"
#include "platform/IniFile.h"

using testing_support::MariaDbServer;

std::unique_ptr<MariaDbServer> ZemtarDbTest::server_;

// kOwnerUser and kAltUser may do anything on the schema; kWorkUser gets only row statements, so it
// cannot create or change tables.
void ZemtarDbTest::SetUpTestSuite() {
  server_ = std::make_unique<MariaDbServer>();
  server_->CreateAccount(kOwnerUser, kOwnerPassword, "ALL", "zemtardb.*");
  server_->CreateAccount(kAltUser, kAltPassword, "ALL", "zemtardb.*");
  server_->CreateAccount(kWorkUser, kWorkPassword, "SELECT, INSERT, UPDATE, DELETE", "zemtardb.*");
}

void ZemtarDbTest::TearDownTestSuite() { server_.reset(); }

void ZemtarDbTest::SetUp() { StartCase(); }

void ZemtarDbTest::TearDown() {
  // Slots are closed before the log is read, so any lines the closes write are checked too.
  for (int slot = 0; slot < DBSlotCount; ++slot) CloseDBConnection(slot);
  const std::string log = testing_support::ReadFile(*folder / "zemtar_err.log");
  for (const char* secret : {kOwnerPassword, kAltPassword, kWorkPassword})
    EXPECT_EQ(log.find(secret), std::string::npos) << "a password reached the log";
}

void ZemtarDbTest::StartCase(const std::string& workPassword, const std::string& ownerPassword) {
  // Slots close while the old folder and dialogs still exist, then those are replaced, and the log
  // flags are reset so the new folder's log starts with its header.
  for (int slot = 0; slot < DBSlotCount; ++slot) CloseDBConnection(slot);
  dialogs.reset();
  folder.reset();
  folder = std::make_unique<testing_support::ProgramFolderFixture>();
  dialogs = std::make_unique<testing_support::ScriptedDialogs>();
  zemtar_log::ResetFirstCallFlagsForTesting();
  ZemtarMysqlStartup();
  DBServPort = server().port();

  platform::TIniFile ini(*folder / "accounts.ini");
  ini.WriteString("Accounts", "DBOwnerUser", kOwnerUser);
  ini.WriteString("Accounts", "DBOwnerPassword", ownerPassword);
  ini.WriteString("Accounts", "DBAltUser", kAltUser);
  ini.WriteString("Accounts", "DBAltPassword", kAltPassword);
  ini.WriteString("Accounts", "DBWorkUser", kWorkUser);
  ini.WriteString("Accounts", "DBWorkPassword", workPassword);
  ini.WriteString("Accounts", "LegacyRootPassword", "qzwxecr");
  ini.UpdateFile();

  // Owner privileges are restored in full, since a previous case may have narrowed them; the
  // general log is started after the setup statements, so the sessions read later are the
  // product's.
  GrantOwner("ALL");
  server().Execute("DROP DATABASE IF EXISTS zemtardb");
  server().Execute("CREATE DATABASE zemtardb");
  server().StartGeneralLog();
}

void ZemtarDbTest::GrantOwner(const std::string& privileges) {
  // Revoking first makes the owner's rights exactly those given, not those added to an earlier
  // grant.
  server().Execute(std::string("REVOKE ALL PRIVILEGES, GRANT OPTION FROM '") + kOwnerUser + "'@'%'");
  server().Execute("GRANT " + privileges + " ON zemtardb.* TO '" + kOwnerUser + "'@'%'");
}

std::vector<std::string> ZemtarDbTest::LoggedErrors() const {
  const std::string log = testing_support::ReadFile(*folder / "zemtar_err.log");
  const std::string marker = "| ERROR |";
  std::vector<std::string> errors;
  std::size_t pos = 0;
  // Takes the text after each "| ERROR |" up to the next CR LF; a message with a line break of its
  // own is cut there, since the log writes that break as CR LF.
  while ((pos = log.find(marker, pos)) != std::string::npos) {
    const std::size_t start = pos + marker.size();
    const std::size_t end = log.find("\r\n", start);
    errors.push_back(log.substr(start, end - start));
    pos = end;
  }
  return errors;
}

std::vector<ZemtarDbTest::Session> ZemtarDbTest::Sessions(int quits) const {
  // Polls every 5 ms; after 5 seconds it returns whatever it has, leaving the count to the
  // caller's checks.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    std::vector<Session> sessions = ReadSessions();
    const auto quitted = std::count_if(sessions.begin(), sessions.end(), [](const Session& s) { return s.quit; });
    if (quitted >= quits || std::chrono::steady_clock::now() > deadline) return sessions;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<ZemtarDbTest::Session> ZemtarDbTest::ReadSessions() const {
  std::vector<Session> sessions;
  std::map<long, std::size_t> byThread;
  // Lines are grouped by server thread: the first Connect of a thread opens a session named by the
  // user before '@', a second Connect on the same thread marks it refused, and lines of threads
  // with no Connect are skipped.
  for (const auto& c : server().GeneralLog()) {
    const auto it = byThread.find(c.thread);
    if (c.command == "Connect" && it == byThread.end()) {
      // "user@localhost on  using TCP/IP"
      byThread[c.thread] = sessions.size();
      sessions.push_back({c.argument.substr(0, c.argument.find('@')), false, {}, false});
      continue;
    }
    if (it == byThread.end()) continue;
    // A refused connect logs a second line with the error text.
    if (c.command == "Connect") sessions[it->second].refused = true;
    if (c.command == "Query") sessions[it->second].queries.push_back(c.argument);
    if (c.command == "Quit") sessions[it->second].quit = true;
  }
  return sessions;
}

std::string ZemtarDbTest::CurrentUser(int slot) {
  MYSQL* m = MySQLConn[slot];
  // An empty slot or a failed query gives an empty name; the host part after '@' is cut off.
  if (!m || mysql_query(m, "SELECT CURRENT_USER()") != 0) return "";
  MYSQL_RES* r = mysql_store_result(m);
  MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
  std::string user = row && row[0] ? row[0] : "";
  if (r) mysql_free_result(r);
  return user.substr(0, user.find('@'));
}
