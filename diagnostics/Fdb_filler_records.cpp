/*
 * Writes sample records into ZemtarDB over one TCP connection of the working account, using code
 * page 1251 with autocommit off. Each record inserts a numbers row, then an images row keyed by
 * that row's new id, then commits. Every failure is logged through ShowDebug. A refused record is
 * rolled back and the loop goes on, unless the connection was lost.
 */
#include "diagnostics/Fdb_filler_records.h"

#include <errmsg.h>
#include <mysql.h>

#include <charconv>
#include <memory>

#include "foundation/Accounts.h"
#include "foundation/Zemtar_mysql.h"
#include "foundation/Zemtar_showdebug.h"
#include "manager/Zemtar_misc.h"
#include "platform/Env.h"

namespace db_filler {
namespace {

// The Handle closes the connection with mysql_close when WriteRecords leaves, whichever return
// path it takes.
struct HandleCloser {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
using Handle = std::unique_ptr<MYSQL, HandleCloser>;

AnsiString Quoted(const AnsiString& text) { return "\"" + text + "\""; }

void LogFailure(MYSQL* m, const AnsiString& where) { ShowDebug(0, 0, SingleLine(Quoted(mysql_error(m)) + where)); }

const char kInsertTail[] = " in InsertNumberInProtocol() while mysql_query(MySQLConn, ";

// Escaped for the connection into `out`, which is reused from record to
// record.
void Escape(MYSQL* m, const void* bytes, std::size_t size, AnsiString& out) {
  // The escape call needs up to twice the input plus a terminator, so 10 bytes need 21. The buffer
  // is then cut to the length it returns.
  out.resize(size * 2 + 1);
  const unsigned long n = mysql_real_escape_string(m, out.data(), static_cast<const char*>(bytes), size);
  out.resize(n);
}

bool Send(MYSQL* m, const AnsiString& statement) {
  return mysql_real_query(m, statement.data(), statement.size()) == 0;
}

bool Lost(MYSQL* m) {
  const unsigned code = mysql_errno(m);
  // Only these two codes end the fill; any other error marks just the current record as refused.
  return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST;
}

// The working account's connection on TCP, talking code page 1251, with
// the product's schema as the current one and its own transactions.
FillStop Connect(const Handle& conn, int port) {
  const DBAccounts accounts = ReadDBAccounts();
  const unsigned protocol = MYSQL_PROTOCOL_TCP;
  const unsigned timeout = zemtar_mysql::ConnectTimeoutSeconds;
  mysql_options(conn.get(), MYSQL_OPT_PROTOCOL, &protocol);
  mysql_options(conn.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  // The client library would log in with the name of the system account
  // that runs the program in place of an empty one.
  if (accounts.DBWorkUser.empty() ||
      !mysql_real_connect(conn.get(), "127.0.0.1", accounts.DBWorkUser.c_str(), accounts.DBWorkPassword.c_str(),
                          nullptr, static_cast<unsigned>(port), nullptr, 0)) {
    LogFailure(conn.get(), " in btnFillClick() while mysql_real_connect(..)");
    return FillStop::ConnectFailed;
  }
  if (mysql_set_character_set(conn.get(), "cp1251") != 0) {
    LogFailure(conn.get(), " in btnFillClick() while mysql_set_character_set(cp1251)");
    return FillStop::SetupFailed;
  }
  if (mysql_autocommit(conn.get(), 0) != 0) {
    LogFailure(conn.get(), " in btnFillClick() while mysql_autocommit(0)");
    return FillStop::SetupFailed;
  }
  const AnsiString use = "USE `ZemtarDB`";
  if (!Send(conn.get(), use)) {
    LogFailure(conn.get(), " in btnFillClick() while mysql_query(MySQLConn, " + Quoted(use) + ")");
    return FillStop::SchemaFailed;
  }
  return FillStop::Done;
}

// One record: its two rows committed together, or none of them. False when
// the server refused it (the reason is logged).
bool WriteRecord(MYSQL* m, const TFillSampleStore& store, int sample, AnsiString& escaped) {
  const auto size = static_cast<std::size_t>(store.FillSizes[sample]);
  const AnsiString& name = store.FillNames[sample];
  // The shared buffer first holds the escaped name for the numbers statement, which is built
  // before the image bytes overwrite the buffer.
  Escape(m, name.data(), name.size(), escaped);
  const AnsiString numbers = NumbersStatement(DateTimeText(platform::ToDateTimeValue(platform::env().Now())), escaped,
                                              GetNumberHash(name), store.FillSizes[sample]);
  if (!Send(m, numbers)) {
    LogFailure(m, kInsertTail + Quoted(numbers) + ")");
    return false;
  }
  // The auto-increment id of the numbers row just inserted ties the images row to it.
  const AnsiString id = std::to_string(mysql_insert_id(m));
  Escape(m, store.FillImages[sample], size, escaped);
  AnsiString images;
  images.reserve(escaped.size() + 64);
  images += "INSERT INTO images (RecID,Image) VALUES (" + id + ",'";
  images += escaped;
  images += "')";
  if (!Send(m, images)) {
    // The logged statement shows the text jpg_str where the escaped image bytes went, so the log
    // line stays short.
    LogFailure(m, kInsertTail + Quoted("INSERT INTO images (RecID,Image) VALUES (" + id + ",'jpg_str')") + ")");
    return false;
  }
  // A failed commit also counts as refused; the caller then rolls back or stops on a lost
  // connection.
  if (mysql_commit(m) != 0) {
    LogFailure(m, " in InsertNumberInProtocol() while mysql_commit(MySQLConn)");
    return false;
  }
  return true;
}

}  // namespace

AnsiString DateTimeText(double value) {
  char text[64];
  // General format with 15 significant digits writes the shortest form, so 45000.5 gives
  // "45000.5".
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
  return AnsiString(text, result.ptr);
}

AnsiString NumbersStatement(const AnsiString& dateTime, const AnsiString& escapedName, std::int64_t numberHash,
                            std::int32_t imageSize) {
  // Channel, camera, type, direction, passed, in-list and status are fixed. The image size is
  // written in whole kilobytes, rounded down, so 150000 bytes give 146.
  return "INSERT INTO numbers (Channel,DateTime,Number,NumberHash,Camera,Type,Direction,Passed,InList,Status,"
         "ImageSize) VALUES (0," +
         dateTime + ",'" + escapedName + "'," + std::to_string(numberHash) + ",1,0,0,0,1,'10000'," +
         std::to_string(imageSize / 1024) + ");";
}

FillResult WriteRecords(const TFillSampleStore& store, int samples, int passes, int port,
                        const std::function<void()>& onWritten) {
  FillResult result;
  const Handle conn(mysql_init(nullptr));
  // Without a handle there is no connection error to read, so the failure gets its own text.
  if (!conn) {
    result.stop = FillStop::ConnectFailed;
    result.error = "MySQL client ran out of memory";
    ShowDebug(0, 0, Quoted(result.error) + " in btnFillClick() while mysql_init()");
    return result;
  }
  result.stop = Connect(conn, port);
  if (result.stop != FillStop::Done) {
    // The error text is copied before the Handle closes the connection.
    result.error = mysql_error(conn.get());
    return result;
  }
  AnsiString escaped;
  // Reserving room for the largest escaped slot avoids growing the buffer from record to record.
  escaped.reserve(FillSlotSize * 2 + 1);
  for (int pass = 0; pass < passes; ++pass) {
    // The passes cycle through the samples, so 3 samples and 7 passes write samples 0, 1, 2, 0, 1,
    // 2, 0. This needs at least one sample.
    if (WriteRecord(conn.get(), store, pass % samples, escaped)) {
      ++result.written;
      onWritten();
      continue;
    }
    ++result.refused;
    if (Lost(conn.get())) {
      result.stop = FillStop::ConnectionLost;
      result.error = mysql_error(conn.get());
      break;
    }
    // The rollback removes a numbers row whose images row or commit failed, and the next record
    // starts a fresh transaction.
    mysql_rollback(conn.get());
  }
  return result;
}

}  // namespace db_filler
