/*
 * Keeps numbered MySQL connections in the global MySQLConn and DBConnected arrays, with one host
 * and port for every slot. OpenDBConnection closes the slot and reads the accounts. It then builds
 * a TCP handle with connect and statement timeouts, connects, and switches to cp1251 and ZemtarDB;
 * with `create` it runs the schema check first. The handle stays owned by a unique_ptr until every
 * step has passed, and only then moves into MySQLConn, so a failure leaves the slot empty.
 */
#include "foundation/Zemtar_mysql.h"

#include <memory>

#include "foundation/Accounts.h"
#include "foundation/Zemtar_schema.h"
#include "foundation/Zemtar_showdebug.h"
#include "platform/ServerPorts.h"

// Zero-initialised, so every slot starts with a null handle and unconnected.
MYSQL* MySQLConn[DBSlotCount] = {};
bool DBConnected[DBSlotCount] = {};
AnsiString DBServName;
int DBServPort = platform::kDefaultServicePort;
int ConnectedDBVersion = -1;

namespace zemtar_mysql {
namespace {

// Passed to mysql_options by address, so it lives as a variable that SetConnectTimeoutForTesting
// can change.
unsigned connectTimeout = ConnectTimeoutSeconds;
MYSQL* (*handleFactory)(MYSQL*) = &mysql_init;

struct HandleCloser {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
// A handle is closed with its owner, so that no failed open leaves one behind.
using Handle = std::unique_ptr<MYSQL, HandleCloser>;

AnsiString Quoted(const AnsiString& text) { return "\"" + text + "\""; }

// mysql_error reads the handle's last error, so this must follow the failing call before any other
// call on `m`.
void LogFailure(int slot, MYSQL* m, const AnsiString& tail) {
  ShowDebug(slot, 0, Quoted(mysql_error(m)) + " in OpenDBConnection() while " + tail);
}

// A new handle set up for TCP (so that the port counts also for a host such
// as "localhost") and a bounded connect.
Handle NewHandle(int slot) {
  Handle h(handleFactory(nullptr));
  if (!h) {
    // No handle, so no client error text to ask for.
    ShowDebug(slot, 0, Quoted("MySQL client ran out of memory") + " in OpenDBConnection() while mysql_init()");
    return h;
  }
  const unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(h.get(), MYSQL_OPT_PROTOCOL, &protocol);
  mysql_options(h.get(), MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
  // Options take effect at connect, so every timeout is set before Connect runs.
  SetStatementTimeouts(h.get());
  return h;
}

bool Connect(int slot, MYSQL* m, const AnsiString& user, const AnsiString& password, int port, const char* tail) {
  // The client library would log in with the name of the system account that
  // runs the program (root, say) in place of an empty one.
  if (user.empty()) {
    ShowDebug(slot, 0, Quoted("No database account is set in accounts.ini") + " in OpenDBConnection() while " + tail);
    return false;
  }
  const char* host = DBServName.empty() ? "127.0.0.1" : DBServName.c_str();
  // No database is named here; UseProductSchema selects ZemtarDB afterwards.
  if (mysql_real_connect(m, host, user.c_str(), password.c_str(), nullptr, static_cast<unsigned>(port), nullptr, 0))
    return true;
  LogFailure(slot, m, tail);
  return false;
}

// Code page 1251 and the product's schema as the current one.
bool UseProductSchema(int slot, MYSQL* m) {
  // Sent before USE, so the schema check that follows already talks cp1251.
  const AnsiString setNames = "SET NAMES cp1251";
  if (mysql_query(m, setNames.c_str()) != 0) {
    LogFailure(slot, m, "mysql_query( MySQL, " + Quoted(setNames) + ")");
    return false;
  }
  const AnsiString use = "USE `" + std::string(zemtar_schema::SchemaName) + "`";
  if (mysql_query(m, use.c_str()) != 0) {
    LogFailure(slot, m, "mysql_query( " + Quoted(use) + ")");
    return false;
  }
  return true;
}

bool ValidSlot(int slot) { return slot >= 0 && slot < DBSlotCount; }

}  // namespace

void SetStatementTimeouts(MYSQL* handle) {
  mysql_options(handle, MYSQL_OPT_READ_TIMEOUT, &StatementTimeoutSeconds);
  mysql_options(handle, MYSQL_OPT_WRITE_TIMEOUT, &StatementTimeoutSeconds);
}

void SetConnectTimeoutForTesting(unsigned seconds) { connectTimeout = seconds ? seconds : ConnectTimeoutSeconds; }

void SetHandleFactoryForTesting(MYSQL* (*factory)(MYSQL*)) { handleFactory = factory ? factory : &mysql_init; }

}  // namespace zemtar_mysql

bool OpenDBConnection(int slot, bool create, int port, int account) {
  using namespace zemtar_mysql;
  if (!ValidSlot(slot)) {
    ShowDebug(slot, 0, Quoted("No such connection slot") + " in OpenDBConnection()");
    return false;
  }
  // Port 0 and account -1 take the defaults; any account other than 0 means the owner and working
  // pair, so account 3 behaves as 1.
  if (port == 0) port = DBServPort;
  if (account == -1) account = 1;
  const bool alternative = account == 0;
  // Closing first means a failed open leaves the slot empty rather than still holding the old
  // connection.
  CloseDBConnection(slot);

  const DBAccounts accounts = ReadDBAccounts();
  Handle conn = NewHandle(slot);
  if (!conn) return false;
  if (create) {
    const AnsiString& user = alternative ? accounts.DBAltUser : accounts.DBOwnerUser;
    const AnsiString& password = alternative ? accounts.DBAltPassword : accounts.DBOwnerPassword;
    if (!Connect(slot, conn.get(), user, password, port, "mysql_real_connect(..)")) return false;
    if (!UseProductSchema(slot, conn.get())) return false;
    if (!zemtar_schema::CheckSchema(conn.get(), slot)) return false;
    // The owner connection only served the check: assigning a new handle closes it through
    // HandleCloser before the working account connects.
    if (!alternative) {
      conn = NewHandle(slot);
      if (!conn) return false;
    }
  }
  // Skipped only for create with the alternative account, whose checked connection is kept as it
  // is; in every other case this is the connection the slot keeps.
  if (!create || !alternative) {
    const AnsiString& user = alternative ? accounts.DBAltUser : accounts.DBWorkUser;
    const AnsiString& password = alternative ? accounts.DBAltPassword : accounts.DBWorkPassword;
    if (!Connect(slot, conn.get(), user, password, port, "mysql_real_connect(..) #2")) return false;
    if (!UseProductSchema(slot, conn.get())) return false;
  }
  // Ownership leaves the unique_ptr only here, after every step succeeded; CloseDBConnection frees
  // it later.
  MySQLConn[slot] = conn.release();
  DBConnected[slot] = true;
  return true;
}

bool CloseDBConnection(int slot) {
  // False for an invalid slot or one not connected, so a second call on the same slot closes
  // nothing.
  if (!zemtar_mysql::ValidSlot(slot) || !DBConnected[slot]) return false;
  mysql_close(MySQLConn[slot]);
  MySQLConn[slot] = nullptr;
  DBConnected[slot] = false;
  return true;
}

void ZemtarMysqlStartup() {
  DBServName.clear();
  DBServPort = platform::ServicePort();
  ConnectedDBVersion = -1;
}

void ZemtarMysqlShutdown() {
  for (int slot = 0; slot < DBSlotCount; ++slot) CloseDBConnection(slot);
  DBServName.clear();
  DBServName.shrink_to_fit();
}
