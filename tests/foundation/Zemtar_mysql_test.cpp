/*
 * Tests opening and closing the product's connection slots against the suite's server. Each test
 * reads the outcome from the slot arrays, the ERROR lines of the log and the server's general log,
 * where every accepted session must start with SET NAMES cp1251 and USE `ZemtarDB`. Opening with
 * create set has kOwnerUser check the schema first and then connects as kWorkUser; account 0 uses
 * kAltUser alone. Loopback sockets give refused and stalled connects, and the test hooks set a
 * short connect timeout and a failing handle factory.
 */
#include "foundation/Zemtar_mysql.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "tests/foundation/ZemtarDbTest.h"

namespace {

using Strings = std::vector<std::string>;

// A TCP socket on a free loopback port: bound only (connects are refused) or
// listening (connects are taken and never answered).
struct LoopbackSocket {
  // Binding to port 0 lets the kernel pick a free port, read back with getsockname. Bound but not
  // listening, connects are refused; listening with a backlog of 4 and never accepting, the kernel
  // completes the TCP handshake but no server greeting follows.
  explicit LoopbackSocket(bool listening) : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    if (listening) {
      EXPECT_EQ(listen(fd, 4), 0);
    }
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port = ntohs(addr.sin_port);
  }
  ~LoopbackSocket() { close(fd); }
  int fd;
  int port = 0;
};

class ConnectionTest : public ZemtarDbTest {
 protected:
  // Each session as "user", "user quit" or "user refused" (waiting for
  // `quits` of them to quit); every accepted one begins with SET NAMES cp1251
  // and USE `ZemtarDB`.
  Strings SessionUsers(int quits = 0) {
    Strings out;
    for (const Session& s : Sessions(quits)) {
      out.push_back(s.user + (s.refused ? " refused" : s.quit ? " quit" : ""));
      if (s.refused) continue;
      EXPECT_GE(s.queries.size(), 2u) << s.user;
      if (s.queries.size() < 2) continue;
      EXPECT_EQ(s.queries[0], "SET NAMES cp1251");
      EXPECT_EQ(s.queries[1], "USE `ZemtarDB`");
    }
    return out;
  }

  // Counts the tables in zemtardb; a created schema has 7.
  int ProductTables() {
    return std::stoi(
        server().Query("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'zemtardb'").at(0).at(0));
  }

  // The start of the log line for a refused login; callers append the step,
  // "mysql_real_connect(..)" for the schema check's connect and "mysql_real_connect(..) #2" for
  // the connect that becomes the slot's.
  static std::string AccessDenied(const std::string& user) {
    return "\"Access denied for user '" + user + "'@'localhost' (using password: YES)\" in OpenDBConnection() while ";
  }
};

// Each row opens a fresh case. With create set and a nonzero account, kOwnerUser checks the schema
// and quits, then the slot runs as kWorkUser; account 0 goes straight to kAltUser, with or without
// create. Only create reads the version, so without it ConnectedDBVersion stays -1 and no tables
// exist. Accounts 1 and -1 give the same sessions with create, 1 and 7 without.
TEST_F(ConnectionTest, AccountTable) {
  const std::string owner = kOwnerUser, alt = kAltUser, work = kWorkUser;
  struct Row {
    bool create;
    int account;
    Strings sessions;   // in order, as SessionUsers() shows them
    std::string final;  // the account of the slot's connection
    int version;
  };
  const Row rows[] = {
      {true, 1, {owner + " quit", work}, work, 20170209},
      {true, -1, {owner + " quit", work}, work, 20170209},
      {true, 0, {alt}, alt, 20170209},
      {false, 1, {work}, work, -1},
      {false, 7, {work}, work, -1},
      {false, 0, {alt}, alt, -1},
  };
  int slot = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE("create " + std::to_string(r.create) + ", account " + std::to_string(r.account));
    StartCase();
    // Cycles through the slots so the rows do not all use one.
    slot = (slot + 1) % DBSlotCount;
    ASSERT_TRUE(OpenDBConnection(slot, r.create, server().port(), r.account));
    EXPECT_TRUE(DBConnected[slot]);
    EXPECT_EQ(CurrentUser(slot), r.final);
    // Waits for a Quit only when an owner session precedes the working one.
    EXPECT_EQ(SessionUsers(r.create && r.account != 0 ? 1 : 0), r.sessions);
    EXPECT_EQ(ConnectedDBVersion, r.version);
    EXPECT_EQ(ProductTables(), r.create ? 7 : 0);
    EXPECT_EQ(LoggedErrors(), Strings{});
  }
}

TEST_F(ConnectionTest, WrongOwnerPasswordSendsNoSchemaStatement) {
  StartCase(kWorkPassword, "wrong-owner-password");
  // The refused owner login ends the attempt: no working connect follows and nothing is created.
  EXPECT_FALSE(OpenDBConnection(0, true, 0, 1));
  EXPECT_EQ(LoggedErrors(), Strings{AccessDenied(kOwnerUser) + "mysql_real_connect(..)"});
  EXPECT_EQ(SessionUsers(), Strings{std::string(kOwnerUser) + " refused"});
  EXPECT_FALSE(DBConnected[0]);
  EXPECT_EQ(MySQLConn[0], nullptr);
  EXPECT_EQ(ProductTables(), 0);
}

TEST_F(ConnectionTest, WrongWorkingPasswordAfterTheSchemaWasCreated) {
  StartCase("wrong-work-password");
  // The owner creates the schema and quits before the working login is refused, so the tables and
  // version stay while the slot is left empty.
  EXPECT_FALSE(OpenDBConnection(2, true, 0, 1));
  EXPECT_EQ(LoggedErrors(), Strings{AccessDenied(kWorkUser) + "mysql_real_connect(..) #2"});
  EXPECT_EQ(SessionUsers(1), (Strings{std::string(kOwnerUser) + " quit", std::string(kWorkUser) + " refused"}));
  EXPECT_EQ(ProductTables(), 7);
  EXPECT_EQ(ConnectedDBVersion, 20170209);
  EXPECT_FALSE(DBConnected[2]);
  EXPECT_EQ(MySQLConn[2], nullptr);
}

// Without a name the client library would log in as the system account that
// runs the program (here root, whom the test server lets in without password).
TEST_F(ConnectionTest, NoAccountsFileMeansNoLogin) {
  std::filesystem::remove(*folder / "accounts.ini");
  // Neither the owner's connect with create nor the working connect without it reaches the server;
  // the "#2" suffix marks the connect meant to become the slot's connection, which without create
  // is the first one.
  EXPECT_FALSE(OpenDBConnection(0, true, 0, 1));
  EXPECT_FALSE(OpenDBConnection(1, false, 0, 0));
  EXPECT_EQ(LoggedErrors(), (Strings{"\"No database account is set in accounts.ini\" in OpenDBConnection() while "
                                     "mysql_real_connect(..)",
                                     "\"No database account is set in accounts.ini\" in OpenDBConnection() while "
                                     "mysql_real_connect(..) #2"}));
  EXPECT_EQ(SessionUsers(), Strings{});
  EXPECT_EQ(MySQLConn[0], nullptr);
}

TEST_F(ConnectionTest, MissingSchemaFolderFailsTheUseStatementAndClosesTheConnection) {
  server().Execute("DROP DATABASE zemtardb");
  // The connection that sent the failing USE is closed, and the server logs its Quit.
  EXPECT_FALSE(OpenDBConnection(0, true, 0, 1));
  EXPECT_EQ(LoggedErrors(),
            Strings{"\"Unknown database 'zemtardb'\" in OpenDBConnection() while mysql_query( \"USE `ZemtarDB`\")"});
  const auto sessions = Sessions(1);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].queries, (Strings{"SET NAMES cp1251", "USE `ZemtarDB`"}));
  EXPECT_TRUE(sessions[0].quit);
  EXPECT_FALSE(DBConnected[0]);
  EXPECT_EQ(MySQLConn[0], nullptr);
}

TEST_F(ConnectionTest, PortZeroMeansDBServPort) {
  DBServPort = server().port();
  EXPECT_TRUE(OpenDBConnection(1, false, 0, 1));

  // Nothing listens on DBServPort now: port 0 fails, the server's own port works.
  const LoopbackSocket closed(false);
  DBServPort = closed.port;
  // The bound-only socket refuses the connect made through DBServPort.
  EXPECT_FALSE(OpenDBConnection(1, false, 0, 1));
  const Strings logs = LoggedErrors();
  ASSERT_EQ(logs.size(), 1u);
  // Only the start and end of the error are compared; the middle of the text is left unchecked.
  EXPECT_TRUE(logs[0].starts_with("\"Can't connect to server on '127.0.0.1' (")) << logs[0];
  EXPECT_TRUE(logs[0].ends_with(")\" in OpenDBConnection() while mysql_real_connect(..) #2")) << logs[0];
  EXPECT_TRUE(OpenDBConnection(1, false, server().port(), 1));
}

TEST_F(ConnectionTest, AStalledServerCannotHoldTheConnectForever) {
  // A socket that listens but never answers: the kernel accepts the TCP
  // connection, the server's greeting never comes.
  const LoopbackSocket stalled(true);
  // A 1-second connect timeout makes the call fail instead of waiting on the silent socket; the
  // hook is set back to 0 before the checks that can end the test.
  zemtar_mysql::SetConnectTimeoutForTesting(1);
  EXPECT_FALSE(OpenDBConnection(0, false, stalled.port, 1));
  zemtar_mysql::SetConnectTimeoutForTesting(0);
  const Strings logs = LoggedErrors();
  ASSERT_EQ(logs.size(), 1u);
  // Only the ending is checked, since the message itself comes from the client library.
  EXPECT_TRUE(logs[0].ends_with("\" in OpenDBConnection() while mysql_real_connect(..) #2")) << logs[0];
  EXPECT_EQ(MySQLConn[0], nullptr);
}

TEST_F(ConnectionTest, CloseLeavesTheSlotEmpty) {
  // Closing a slot that was never opened returns false.
  EXPECT_FALSE(CloseDBConnection(3));  // never opened
  ASSERT_TRUE(OpenDBConnection(3, false, 0, 1));
  ASSERT_NE(MySQLConn[3], nullptr);
  // Opening a connected slot closes its connection first.
  ASSERT_TRUE(OpenDBConnection(3, false, 0, 1));
  EXPECT_TRUE(CloseDBConnection(3));
  EXPECT_FALSE(DBConnected[3]);
  EXPECT_EQ(MySQLConn[3], nullptr);
  EXPECT_FALSE(CloseDBConnection(3));
  // Both working sessions, the replaced one and the closed one, reach the server's Quit.
  EXPECT_EQ(SessionUsers(2), (Strings{std::string(kWorkUser) + " quit", std::string(kWorkUser) + " quit"}));
  EXPECT_EQ(LoggedErrors(), Strings{});
}

TEST_F(ConnectionTest, SlotsOutsideZeroToFiveAreRefused) {
  // -1 and DBSlotCount lie just outside the slot range. Only the two Open calls log; the refused
  // Closes add no line.
  for (int slot : {-1, DBSlotCount}) {
    EXPECT_FALSE(OpenDBConnection(slot, false, 0, 1));
    EXPECT_FALSE(CloseDBConnection(slot));
  }
  EXPECT_EQ(LoggedErrors(), Strings(2, "\"No such connection slot\" in OpenDBConnection()"));
  EXPECT_EQ(SessionUsers(), Strings{});
}

// A handle factory that fails at once, so no connect is ever tried.
MYSQL* NoHandle(MYSQL*) { return nullptr; }
// mysql_init that fails from its second call on.
int handlesMade = 0;
// handlesMade persists across tests, so a test must zero it before installing this factory.
MYSQL* OneHandleOnly(MYSQL* m) { return handlesMade++ == 0 ? mysql_init(m) : nullptr; }

TEST_F(ConnectionTest, AHandleThatCannotBeMadeIsLoggedWithAFixedText) {
  const std::string line = "\"MySQL client ran out of memory\" in OpenDBConnection() while mysql_init()";
  zemtar_mysql::SetHandleFactoryForTesting(&NoHandle);
  // With no handle nothing reaches the server and nothing is created.
  EXPECT_FALSE(OpenDBConnection(4, true, 0, 1));
  EXPECT_EQ(LoggedErrors(), Strings{line});
  EXPECT_EQ(SessionUsers(), Strings{});

  // The second handle, for the working account, after the schema check.
  StartCase();
  handlesMade = 0;
  zemtar_mysql::SetHandleFactoryForTesting(&OneHandleOnly);
  // The owner's handle is made and the schema created, then the working handle fails and is logged
  // with the same fixed text; the factory is cleared right after the call.
  EXPECT_FALSE(OpenDBConnection(4, true, 0, 1));
  zemtar_mysql::SetHandleFactoryForTesting(nullptr);
  EXPECT_EQ(LoggedErrors(), Strings{line});
  EXPECT_EQ(SessionUsers(1), Strings{std::string(kOwnerUser) + " quit"});
  EXPECT_EQ(ProductTables(), 7);
  EXPECT_FALSE(DBConnected[4]);
  EXPECT_EQ(MySQLConn[4], nullptr);
}

TEST_F(ConnectionTest, CyrillicTextTravelsAsCodePage1251) {
  // Bytes sent through the slot's connection must come back byte for byte, and the server-side
  // conversion below then shows they were stored as the intended letters.
  ASSERT_TRUE(OpenDBConnection(0, true, 0, 1));
  const AnsiString name = Cp("Пётр Иванович, №5");
  const std::string insert =
      "INSERT INTO users (Name, Password, Description, Permissions) VALUES ('" + name + "', '', '', '')";
  ASSERT_EQ(mysql_query(MySQLConn[0], insert.c_str()), 0) << mysql_error(MySQLConn[0]);
  ASSERT_EQ(mysql_query(MySQLConn[0], "SELECT Name FROM users"), 0);
  MYSQL_RES* result = mysql_store_result(MySQLConn[0]);
  ASSERT_NE(result, nullptr);
  MYSQL_ROW row = mysql_fetch_row(result);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(std::string(row[0], mysql_fetch_lengths(result)[0]), name);
  mysql_free_result(result);
  // The server holds real Cyrillic letters, not the bytes taken for Latin-1.
  std::string utf8Hex;
  // Builds the uppercase hex of the literal's UTF-8 bytes, high nibble first, the form HEX returns
  // for a utf8mb4 conversion.
  for (unsigned char c : std::string("Пётр Иванович, №5")) {
    static const char* digits = "0123456789ABCDEF";
    utf8Hex += digits[c >> 4];
    utf8Hex += digits[c & 15];
  }
  EXPECT_EQ(server().Query("SELECT HEX(CONVERT(Name USING utf8mb4)) FROM zemtardb.users").at(0).at(0), utf8Hex);
}

}  // namespace
