/*
 * Checks that the MariaDB client library is not loaded before the first client call and is loaded
 * after it. It then drives one whole session through the C API. The session connects over TCP,
 * switches to cp1251 and escapes a quote. It inserts and rolls back, then inserts and commits. It
 * sends a query and reads its result in two separate steps, walks and rewinds a stored result, and
 * reports an error for a missing table.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "tests/support/MariaDbServer.h"

namespace {

bool ClientLibraryLoaded() {
  // RTLD_NOLOAD only finds a library that is already loaded and never loads it; dlclose drops the
  // reference that a successful lookup adds.
  void* handle = dlopen("libmariadb.so.3", RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// This test program is linked as the manager is: its own entry points stand
// in for the client library's, which is loaded at the first call.
TEST(ClientLibrary, IsLoadedAtTheFirstCallAndServesAWholeSession) {
  ASSERT_FALSE(ClientLibraryLoaded());
  testing_support::MariaDbServer server;  // its own connection is the first call
  EXPECT_TRUE(ClientLibraryLoaded());
  server.Execute("CREATE DATABASE t");
  server.Execute("CREATE TABLE t.names (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20)) ENGINE=InnoDB");

  EXPECT_EQ(mysql_thread_init(), 0);
  MYSQL* conn = mysql_init(nullptr);
  ASSERT_NE(conn, nullptr);
  const unsigned protocol = MYSQL_PROTOCOL_TCP;
  EXPECT_EQ(mysql_options(conn, MYSQL_OPT_PROTOCOL, &protocol), 0);
  ASSERT_NE(mysql_real_connect(conn, "127.0.0.1", "root", "", "t", static_cast<unsigned>(server.port()), nullptr, 0),
            nullptr)
      << mysql_error(conn);
  EXPECT_EQ(mysql_set_character_set(conn, "cp1251"), 0);
  MY_CHARSET_INFO charset{};
  mysql_get_character_set_info(conn, &charset);
  EXPECT_STREQ(charset.csname, "cp1251");

  const std::string name = "O'Neil";
  // Each byte may escape to two bytes, plus the terminator: 6 bytes of "O'Neil" need at most 13.
  std::vector<char> escaped(name.size() * 2 + 1);
  const unsigned long length = mysql_real_escape_string(conn, escaped.data(), name.data(), name.size());
  EXPECT_EQ(std::string(escaped.data(), length), "O\\'Neil");
  EXPECT_EQ(mysql_autocommit(conn, 0), 0);
  const std::string insert = "INSERT INTO names (name) VALUES ('" + std::string(escaped.data(), length) + "')";
  EXPECT_EQ(mysql_real_query(conn, insert.data(), insert.size()), 0) << mysql_error(conn);
  // The rolled-back insert used id 1, and InnoDB does not hand that value out again, so the
  // committed row gets id 2.
  EXPECT_EQ(mysql_insert_id(conn), 1u);
  EXPECT_EQ(mysql_rollback(conn), 0);
  EXPECT_EQ(mysql_query(conn, insert.c_str()), 0) << mysql_error(conn);
  EXPECT_EQ(mysql_commit(conn), 0);

  const std::string select = "SELECT id, name FROM names";
  ASSERT_EQ(mysql_send_query(conn, select.data(), select.size()), 0) << mysql_error(conn);
  ASSERT_EQ(mysql_read_query_result(conn), 0) << mysql_error(conn);
  MYSQL_RES* result = mysql_store_result(conn);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(mysql_num_rows(result), 1u);
  MYSQL_ROW row = mysql_fetch_row(result);
  ASSERT_NE(row, nullptr);
  const unsigned long* lengths = mysql_fetch_lengths(result);
  ASSERT_NE(lengths, nullptr);
  // Values are taken with their lengths from mysql_fetch_lengths rather than by searching for a
  // terminator.
  EXPECT_EQ(std::string(row[0], lengths[0]), "2");
  EXPECT_EQ(std::string(row[1], lengths[1]), name);
  EXPECT_EQ(mysql_fetch_row(result), nullptr);
  // Seeking works because mysql_store_result buffered every row on the client.
  mysql_data_seek(result, 0);
  row = mysql_fetch_row(result);
  ASSERT_NE(row, nullptr);
  // Rows also end in a terminator, so reading up to the terminator gives the same "2".
  EXPECT_EQ(std::string(row[0]), "2");
  mysql_free_result(result);

  EXPECT_NE(mysql_query(conn, "SELECT * FROM missing"), 0);
  EXPECT_EQ(mysql_errno(conn), 1146u);
  EXPECT_NE(std::string(mysql_error(conn)).find("missing"), std::string::npos);
  mysql_close(conn);
  mysql_thread_end();
}

}  // namespace
